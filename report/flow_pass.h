// The pass over DLY_FLOWS, the one place where HYDAT's daily flows are
// queried: the values of the calendar days the report asks for, per station,
// and the first and last year of each station's record.
#pragma once

#include <array>
#include <vector>

#include "calendar_days.h"
#include "hydat.h"
#include "hydat_file.h"
#include "hydat_stations.h"
#include "ice_season.h"

namespace report {

// The calendar days asked for, each with a slot of values per station, the
// days whose flows and symbols decide their ice seasons, and the months whose
// rows are read.
struct day_slots {
  std::array<int, calendar_days> slot;  // -1: not asked for
  int count = 0;
  std::array<bool, year_days> ice_days{};
  std::array<bool, 13> month{};
  int class_day = -1;  // the calendar day whose flows are kept in order (the class's)
};

day_slots slots_for(const std::array<bool, calendar_days>& wanted, int class_day);

// The columns DLY_FLOWS needs to be read at all.
void check_flow_layout(hydat_file& f);

// Fills each station's days (statistics from min_years years, of the years
// from its counted_from on), their ice seasons, has_flows and the years of
// its record (all of them). The table is read in parts side by side, each on
// a thread and a connection of its own: parts 0 takes one part per processor
// (up to 4) when the table is large enough to gain by it; a number of parts
// is taken whatever the table's size. The result is the same however many.
void read_flows(hydat_file& f, station_index& ix, const day_slots& slots, int min_years,
                std::vector<hydat_station>& st, int parts = 0);

}  // namespace report
