// The table's stations in HYDAT.
#include "hydat_stations.h"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

namespace report {

// Reduces the table's columns to distinct station numbers and fills one record per number from
// HYDAT's tables. The index is built first, and its positions address st, which therefore needs an
// entry for each of ix.numbers. Rows of stations outside the index are skipped. The levels are
// read after the stations and once has_flows is set, since both flags decide whether they are
// needed; by_column comes last because it moves records out of st. A lookup through find changes
// the remembered number, so threads must not call it on the same index at once.
int station_index::find(const unsigned char* p, int bytes) {
  const std::string_view n(reinterpret_cast<const char*>(p), static_cast<std::size_t>(bytes));
  if (n == last_) return last_index_;
  last_.assign(n);
  const auto it =
      index.find(!n.empty() && (n.front() == ' ' || n.back() == ' ') ? trimmed(n) : std::string(n));
  last_index_ = it == index.end() ? -1 : it->second;
  return last_index_;
}

station_index index_stations(const std::vector<std::string>& column_names) {
  station_index ix;
  for (const std::string& name : column_names) {
    const std::string key = hydat_key(name);
    // The size is taken before the number is appended, so a new key gets the position it is about
    // to fill. Keys A, B, A give numbers {A, B} and of_column {0, 1, 0}.
    auto [it, added] = ix.index.emplace(key, static_cast<int>(ix.numbers.size()));
    if (added) ix.numbers.push_back(key);
    ix.of_column.push_back(it->second);
  }
  return ix;
}

std::string version_of(hydat_file& f) {
  const std::set<std::string> cols = f.columns("VERSION");
  // Covers a file without the table too, since columns then returns an empty set.
  if (!cols.count("VERSION")) return {};
  // The NULL keeps a second column in the result, so the code below reads it the same way and gets
  // an empty date.
  statement s = f.prepare(cols.count("DATE") ? "SELECT Version, Date FROM VERSION LIMIT 1"
                                             : "SELECT Version, NULL FROM VERSION LIMIT 1");
  if (!f.step(s.get())) return {};
  std::string v = trimmed(column_text(s.get(), 0));
  const std::string date = trimmed(column_text(s.get(), 1));
  if (!date.empty()) v += (v.empty() ? "of " : " of ") + date;
  return v;
}

void read_stations(hydat_file& f, station_index& ix, std::vector<hydat_station>& st) {
  statement s = f.prepare("SELECT STATION_NUMBER, STATION_NAME, DRAINAGE_AREA_GROSS FROM STATIONS");
  while (f.step(s.get())) {
    const auto it = ix.index.find(trimmed(column_text(s.get(), 0)));
    if (it == ix.index.end()) continue;
    hydat_station& x = st[static_cast<std::size_t>(it->second)];
    x.listed = true;
    x.name = trimmed(column_text(s.get(), 1));
    // SQLite returns 0 for a NULL read as a double, which would pass for a real area of 0 km2.
    if (sqlite3_column_type(s.get(), 2) != SQLITE_NULL) x.area = sqlite3_column_double(s.get(), 2);
  }
}

namespace {

std::optional<int> year_of(sqlite3_stmt* s, int i) {
  if (sqlite3_column_type(s, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int(s, i);
}

}  // namespace

void read_regulation(hydat_file& f, station_index& ix, std::vector<hydat_station>& st) {
  const std::set<std::string> cols = f.columns("STN_REGULATION");
  for (const char* c : {"STATION_NUMBER", "YEAR_FROM", "YEAR_TO", "REGULATED"})
    if (!cols.count(c)) return;
  statement s =
      f.prepare("SELECT STATION_NUMBER, YEAR_FROM, YEAR_TO, REGULATED FROM STN_REGULATION");
  while (f.step(s.get())) {
    const auto it = ix.index.find(trimmed(column_text(s.get(), 0)));
    // A NULL here would read as 0 and be recorded as not regulated, so the row is skipped and the
    // station's regulation stays unset.
    if (it == ix.index.end() || sqlite3_column_type(s.get(), 3) == SQLITE_NULL) continue;
    regulation r;
    r.regulated = sqlite3_column_int(s.get(), 3) != 0;
    r.from = year_of(s.get(), 1);
    r.to = year_of(s.get(), 2);
    // When a station has several rows, the last one read replaces the earlier ones.
    st[static_cast<std::size_t>(it->second)].regulated = r;
  }
}

void read_levels(hydat_file& f, station_index& ix, std::vector<hydat_station>& st) {
  // Saves the queries when no listed station lacks flows, which includes an empty st.
  if (std::none_of(st.begin(), st.end(),
                   [](const hydat_station& s) { return s.listed && !s.has_flows; }))
    return;
  // STN_DATA_RANGE says it in a few rows a station; without it, DLY_LEVELS.
  const std::set<std::string> range = f.columns("STN_DATA_RANGE");
  std::string sql;
  if (range.count("STATION_NUMBER") && range.count("DATA_TYPE"))
    sql = "SELECT STATION_NUMBER FROM STN_DATA_RANGE WHERE TRIM(DATA_TYPE) = 'H'";
  else if (f.columns("DLY_LEVELS").count("STATION_NUMBER"))
    sql = "SELECT DISTINCT STATION_NUMBER FROM DLY_LEVELS";
  else
    return;
  statement s = f.prepare(sql);
  while (f.step(s.get())) {
    const auto it = ix.index.find(trimmed(column_text(s.get(), 0)));
    if (it != ix.index.end()) st[static_cast<std::size_t>(it->second)].has_levels = true;
  }
}

std::vector<hydat_station> by_column(std::vector<hydat_station>& st, const station_index& ix) {
  // Later columns overwrite earlier ones, so each station ends up with its highest column number.
  std::vector<std::size_t> last_column(st.size());
  for (std::size_t j = 0; j < ix.of_column.size(); ++j)
    last_column[static_cast<std::size_t>(ix.of_column[j])] = j;
  std::vector<hydat_station> out(ix.of_column.size());
  for (std::size_t j = 0; j < out.size(); ++j) {
    const std::size_t i = static_cast<std::size_t>(ix.of_column[j]);
    // A record moved out too early would leave later columns an emptied one. With of_column {0, 1,
    // 0}, column 0 copies station 0, column 1 moves station 1 and column 2 moves station 0.
    out[j] = last_column[i] == j ? std::move(st[i]) : st[i];
  }
  return out;
}

}  // namespace report
