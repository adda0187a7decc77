// The historical record of the table's stations from HYDAT, the Water Survey
// of Canada's archive (one SQLite file): station names, drainage areas,
// regulation and the years of their daily flows, and what HYDAT holds for
// each calendar day the report asks for. The class set against it is in
// condition.h.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar.h"
#include "statistics.h"

namespace report {

// What HYDAT holds for one calendar day of a station. 29 February pools the
// values of 28 and 29 February: on its own it has a quarter of its
// neighbours' years and a far narrower range.
struct calendar_day {
  int calendar = 0;
  int years = 0;   // years with a value on the day
  int values = 0;  // values (29 February: two in a leap year that has both)
  int ice = 0;     // of them, those HYDAT marks B (ice conditions); read for the class's day only
  std::optional<day_statistics> stats;  // with years enough
  // At least half of the day's values were under ice: the station's ice season.
  bool ice_season() const { return values > 0 && 2 * ice >= values; }
};

// STN_REGULATION: whether the flow is regulated, and over which years.
struct regulation {
  bool regulated = false;
  std::optional<int> from, to;  // YEAR_FROM, YEAR_TO
};

struct hydat_station {
  std::string number;                   // the column's station number (see hydat_key)
  bool listed = false;                  // STATIONS has a row for it
  std::string name;                     // STATION_NAME
  std::optional<double> area;           // DRAINAGE_AREA_GROSS, km2
  bool has_flows = false;               // DLY_FLOWS holds at least one valid daily flow
  int first_year = 0, last_year = 0;    // of DLY_FLOWS rows with a valid flow (0: none)
  std::optional<regulation> regulated;  // when STN_REGULATION has a row for it
  // The calendar days asked for that have a value, by calendar index.
  std::vector<calendar_day> days;
  // The record of a calendar day, or null when it has no value.
  const calendar_day* on(int calendar) const;
  // The statistics of a calendar day, or null when it has none.
  const day_statistics* day(int calendar) const;
};

struct hydat_record {
  std::string file;     // the path as given
  std::string version;  // VERSION: "1.0 of 2022-07-21 08:22:43.999", empty when it has none
  int min_years = default_min_years;
  std::vector<hydat_station> stations;  // one per column of the table, in its order
};

// The HYDAT station number a column stands for: the first 7 characters of its
// name, blanks trimmed.
std::string hydat_key(std::string_view column_name);

// Reads the HYDAT file (read-only, one pass over DLY_FLOWS) for the given
// column names, with the records of the calendar days marked in wanted
// (statistics from min_years years); the flow symbols (ice) are read for the
// calendar day ice_day (-1: none). Throws load_error naming the file and
// what is wrong with it when it is missing, not SQLite, or lacks DLY_FLOWS or
// STATIONS in HYDAT's layout.
hydat_record load_hydat(const std::string& path, const std::vector<std::string>& column_names,
                        const std::array<bool, calendar_days>& wanted, int ice_day = -1,
                        int min_years = default_min_years);

}  // namespace report
