// The floods of record: each year's highest instantaneous flow from
// ANNUAL_INSTANT_PEAKS, their median (the "2-year" flood) and the highest.
#pragma once

#include <vector>

#include "hydat.h"
#include "hydat_file.h"
#include "hydat_stations.h"

namespace report {

// Fills each station's floods from the years it counts (counted_from on);
// the median needs min_years years of peaks. A file without the table, or
// without its columns, leaves them empty.
void read_peaks(hydat_file& f, station_index& ix, std::vector<hydat_station>& st, int min_years);

// The floods of a station's annual peaks, given as (year, peak) in any order
// (a year given twice counts once, with its higher peak).
flood_record floods_of(std::vector<std::pair<int, double>> peaks, int min_years);

}  // namespace report
