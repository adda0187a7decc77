// The records of the turn of the year: their one writer and one reader
// (new_year_record.h).
#include "new_year_record.h"

#include <fstream>
#include <sstream>

#include "runtime/channels.h"

namespace daily {

namespace {

// The tab-separated fields of a line, an empty last one included.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> f;
  for (std::size_t from = 0;;) {
    const std::size_t tab = line.find('\t', from);
    // The views point into the caller's text, which must outlive them. A line of "a" and a tab
    // gives "a" and then "", as the search goes on behind the tab.
    f.push_back(line.substr(from, tab == std::string_view::npos ? line.npos : tab - from));
    if (tab == std::string_view::npos) return f;
    from = tab + 1;
  }
}

}  // namespace

// The fields go in as they are, so none may hold a tab or a line end, and no station a blank:
// record_of() parts the line on these.
std::string line_of(const new_year_record& r) {
  std::string stations;
  for (const std::string& s : r.stations) stations += (stations.empty() ? "" : " ") + s;
  return r.stamp + '\t' + r.configuration + '\t' +
         (r.what == new_year_record::kind::closed ? "closed" : "left") + '\t' + r.entry + '\t' +
         stations;
}

std::optional<new_year_record> record_of(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  const auto f = fields_of(line);
  // Fields after the fifth are ignored. A record without stations still has an empty fifth field,
  // because line_of() writes the last tab in any case.
  if (f.size() < 5 || (f[2] != "closed" && f[2] != "left")) return std::nullopt;
  new_year_record r;
  r.stamp = f[0];
  r.configuration = f[1];
  r.what = f[2] == "closed" ? new_year_record::kind::closed : new_year_record::kind::left;
  r.entry = f[3];
  std::istringstream st{std::string(f[4])};
  for (std::string s; st >> s;) r.stations.push_back(s);
  return r;
}

bool append_records(const std::vector<new_year_record>& records) {
  std::ofstream log(rt::native_path(new_year_log), std::ios::binary | std::ios::app);
  for (const new_year_record& r : records) log << line_of(r) << '\n';
  // Writes are buffered, so the flush comes before the test of the stream; a late write error
  // would otherwise go unseen.
  log.flush();
  return static_cast<bool>(log);
}

closes_record closes_of(const std::string& configuration) {
  closes_record c;
  std::ifstream in(rt::native_path(new_year_log), std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    const auto r = record_of(line);
    if (!r || r->configuration != configuration) continue;
    if (r->what == new_year_record::kind::left) {
      // A left record names stations never had, so they stay out of c.stations.
      c.left = true;
      continue;
    }
    c.entries.insert(r->entry);
    c.stations.insert(r->stations.begin(), r->stations.end());
  }
  return c;
}

}  // namespace daily
