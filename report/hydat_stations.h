// The table's stations in HYDAT: each station number once however many
// columns stand for it, their rows of STATIONS and STN_REGULATION, HYDAT's
// version, and the stations handed back one per column.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hydat.h"
#include "hydat_file.h"

namespace report {

struct station_index {
  std::unordered_map<std::string, int> index;
  std::vector<std::string> numbers;
  std::vector<int> of_column;  // column -> station
  // The station of a number as DLY_FLOWS writes it, or -1. The rows of one
  // station come together, so the last number is remembered.
  int find(const unsigned char* p, int bytes);

 private:
  std::string last_ = std::string(1, '\0');
  int last_index_ = -1;
};

station_index index_stations(const std::vector<std::string>& column_names);

// VERSION: "1.0 of 2022-07-21 08:22:43.999", empty when the file has none.
std::string version_of(hydat_file& f);
// Name and drainage area from STATIONS.
void read_stations(hydat_file& f, station_index& ix, std::vector<hydat_station>& st);
// STN_REGULATION, when the file has it (not every copy of HYDAT does).
void read_regulation(hydat_file& f, station_index& ix, std::vector<hydat_station>& st);

// Whether HYDAT holds water levels of the stations listed without a daily
// flow (STN_DATA_RANGE, or DLY_LEVELS in a file without it).
void read_levels(hydat_file& f, station_index& ix, std::vector<hydat_station>& st);

// One station per column of the table, in its order; the last column of a
// station takes its record, the others a copy.
std::vector<hydat_station> by_column(std::vector<hydat_station>& st, const station_index& ix);

}  // namespace report
