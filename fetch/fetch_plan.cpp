// The plan of a fetch, from the converter's own reading of the station list
// and the configuration and its own naming of today's downloads (fetch_plan.h).
#include "fetch_plan.h"

#include <memory>
#include <sstream>

#include "area_tarnbeck.h"
#include "date_time.h"
#include "driver.h"

namespace fetch {

std::string last_lines(const std::string& console, int count) {
  std::vector<std::string> lines;
  std::istringstream in(console);
  for (std::string l; std::getline(in, l);) {
    if (l.find_first_not_of(' ') != std::string::npos) lines.push_back(l);
  }
  std::string out;
  std::size_t from = lines.size() > static_cast<std::size_t>(count)
                         ? lines.size() - static_cast<std::size_t>(count)
                         : 0;
  for (std::size_t i = from; i < lines.size(); ++i) out += lines[i] + "\n";
  return out;
}

std::string folder_of(const std::string& name) {
  std::size_t at = name.find_last_of("\\/");
  return at == std::string::npos ? std::string() : name.substr(0, at);
}

std::string in_folder(const std::string& folder, const std::string& file) {
  return folder.empty() ? file : folder + "\\" + file;
}

fetch_plan read_plan(const std::string& configuration, std::function<rt::clock_reading()> clock,
                     std::string& error) {
  fetch_plan plan;
  std::ostringstream console;
  std::istringstream no_input;
  rt::context io(console, no_input);
  io.clock = std::move(clock);
  auto a = std::make_unique<tarnbeck::area_tarnbeck>();
  rillex::driver d(io, *a);
  try {
    d.take_command_line({configuration});
    tarnbeck::date_time(io, a->cday, a->time);
    d.set_window();
    d.read_stations();
    d.read_configuration();
    d.name_downloads();
  } catch (const rt::stop_signal& s) {
    io.units.close_all(true);
    error = last_lines(console.str(), 5) + std::string(s.message) + "\n";
    return {};
  }
  io.units.close_all(true);

  plan.year_key = a->year_key;
  plan.current_year = d.start_year;
  plan.today = std::string(a->cday.view());
  plan.output_file = std::string(a->fln(tarnbeck::output_table_entry).trimmed());
  plan.entries = d.entries;
  for (int i = 1; i <= a->nsta; ++i) plan.numbers.emplace_back(a->idsta(i).trimmed());
  const int entries = static_cast<int>(d.entries.size());
  // Today's set is the one after the configured entries; the converter names
  // it only in a run for the current year.
  if (entries == 0 || plan.year_key != plan.current_year) return plan;
  for (int i = 1; i <= a->nsta; ++i) {
    planned_station s;
    s.number = std::string(a->idsta(i).trimmed());
    s.file = a->fln12(entries + 1, rillex::download_unit(i));
    plan.stations.push_back(std::move(s));
  }
  const std::string& first = plan.stations.front().file;
  plan.folder = folder_of(first);
  plan.root = folder_of(plan.folder);
  // The file part before the station number: "ON_" of ..\..\wsc\20261217\ON_.
  std::string prefix = first.substr(plan.folder.empty() ? 0 : plan.folder.size() + 1);
  const std::size_t named =
      a->idsta(1).view().size() + std::string_view(rillex::download_suffix).size();
  prefix = prefix.size() >= named ? prefix.substr(0, prefix.size() - named) : std::string();
  if (prefix.size() == 3 && prefix[2] == '_')
    plan.prefix_province = prefix.substr(0, 2);
  else
    plan.prefix_province = prefix;
  return plan;
}

}  // namespace fetch
