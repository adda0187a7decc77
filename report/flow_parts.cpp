// Where DLY_FLOWS is cut to be read in parts (see flow_parts.h).
#include "flow_parts.h"

#include <algorithm>
#include <string>

namespace report {

std::vector<rowid_range> parts_of(hydat_file& f, int parts, bool any_size) {
  // (min and max in one query would read the whole table; each alone, a page)
  statement ends = f.try_prepare(
      "SELECT (SELECT min(rowid) FROM DLY_FLOWS), (SELECT max(rowid) FROM DLY_FLOWS)");
  if (!ends || !f.step(ends.get()) || sqlite3_column_type(ends.get(), 0) == SQLITE_NULL) return {};
  const std::int64_t first = sqlite3_column_int64(ends.get(), 0);
  const std::int64_t last = sqlite3_column_int64(ends.get(), 1);
  constexpr std::int64_t rows_worth_a_part = 50000;
  if (!any_size && last - first < rows_worth_a_part * parts) return {};
  // The first row, from a rowid on, whose station is not the one before it
  // (looked for over at most a large station's rows).
  constexpr int rows_of_a_station = 5000;
  statement from = f.prepare("SELECT rowid, STATION_NUMBER FROM DLY_FLOWS WHERE rowid >= ?1");
  std::vector<rowid_range> ranges;
  std::int64_t begin = first;
  for (int k = 1; k < parts; ++k) {
    const std::int64_t target = first + (last - first) / parts * k;
    sqlite3_reset(from.get());
    sqlite3_bind_int64(from.get(), 1, std::max(target, begin + 1));
    std::string station;
    std::int64_t cut = -1;
    for (int n = 0; cut < 0 && f.step(from.get()); ++n) {
      const std::int64_t rowid = sqlite3_column_int64(from.get(), 0);
      const std::string number = column_text(from.get(), 1);
      if ((n > 0 && number != station) || n == rows_of_a_station) cut = rowid;
      station = number;
    }
    if (cut < 0) break;  // the last station runs to the end
    ranges.push_back({begin, cut - 1});
    begin = cut;
  }
  ranges.push_back({begin, last});
  return ranges;
}

}  // namespace report
