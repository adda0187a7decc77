// The floods of record.
#include "peaks.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "statistics.h"

namespace report {

flood_record floods_of(std::vector<std::pair<int, double>> peaks, int min_years) {
  std::map<int, double> by_year;
  for (const auto& [year, peak] : peaks) {
    auto [it, added] = by_year.emplace(year, peak);
    if (!added) it->second = std::max(it->second, peak);
  }
  flood_record r;
  std::vector<double> sorted;
  for (const auto& [year, peak] : by_year) {
    sorted.push_back(peak);
    // The earliest year of the highest peak: when the record was set.
    if (r.years++ == 0 || peak > r.highest) {
      r.highest = peak;
      r.highest_year = year;
    }
  }
  std::sort(sorted.begin(), sorted.end());
  if (r.years >= min_years) r.median = quantile_of(sorted, 0.5);
  return r;
}

void read_peaks(hydat_file& f, station_index& ix, std::vector<hydat_station>& st, int min_years) {
  const std::set<std::string> cols = f.columns("ANNUAL_INSTANT_PEAKS");
  for (const char* c : {"STATION_NUMBER", "DATA_TYPE", "YEAR", "PEAK_CODE", "PEAK"})
    if (!cols.count(c)) return;
  // Flows (Q), highs (H); levels and lows are not floods of a flow. The codes
  // are trimmed only when they are not the bare letter.
  statement s = f.prepare(
      "SELECT STATION_NUMBER, YEAR, PEAK FROM ANNUAL_INSTANT_PEAKS WHERE (DATA_TYPE = 'Q' OR "
      "TRIM(DATA_TYPE) = 'Q') AND (PEAK_CODE = 'H' OR TRIM(PEAK_CODE) = 'H') AND PEAK >= 0 AND "
      "YEAR IS NOT NULL");
  std::vector<std::vector<std::pair<int, double>>> peaks(st.size());
  while (f.step(s.get())) {
    const unsigned char* number = sqlite3_column_text(s.get(), 0);
    const int found = number ? ix.find(number, sqlite3_column_bytes(s.get(), 0)) : -1;
    if (found < 0) continue;
    const std::size_t i = static_cast<std::size_t>(found);
    const int year = sqlite3_column_int(s.get(), 1);
    if (year >= st[i].counted_from) peaks[i].emplace_back(year, sqlite3_column_double(s.get(), 2));
  }
  for (std::size_t i = 0; i < st.size(); ++i)
    if (!peaks[i].empty()) st[i].floods = floods_of(std::move(peaks[i]), min_years);
}

}  // namespace report
