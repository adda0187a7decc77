// The historical record of the table's stations from HYDAT, the Water Survey
// of Canada's archive (one SQLite file): station names, drainage areas,
// regulation and the years of their daily flows, and what HYDAT holds for
// each calendar day the report asks for. The class set against it is in
// condition.h.
#pragma once

#include <array>
#include <bitset>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar_days.h"
#include "statistics.h"

namespace report {

// What HYDAT holds for one calendar day of a station. 29 February pools the
// values of 28 and 29 February: on its own it has a quarter of its
// neighbours' years and a far narrower range.
struct calendar_day {
  int calendar = 0;
  int years = 0;                        // years with a value on the day
  int values = 0;                       // values (29 February: two in a leap year that has both)
  int years_before_regulation = 0;      // of the years, those before the station's regulation began
  std::optional<day_statistics> stats;  // with years enough
  int min_year = 0, max_year = 0;       // the (first) years of the lowest and highest value
  std::vector<float> sorted;            // the class's day only: its values in ascending order
  bool operator==(const calendar_day&) const = default;
};

// The floods of record: the annual instantaneous peaks (ANNUAL_INSTANT_PEAKS,
// flows, highs), one a year.
struct flood_record {
  int years = 0;                 // years with a peak
  std::optional<double> median;  // their median, the "2-year" flood (from min_years years)
  double highest = 0;
  int highest_year = 0;  // the first year it was reached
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
  bool has_levels = false;              // without flows: HYDAT holds its water levels
  // The first year its statistics, ice seasons and floods count (0: every
  // year); with --since-regulation the first year of a regulation without end.
  int counted_from = 0;
  std::bitset<calendar_days> ice_season;  // of the calendar days asked for
  std::optional<flood_record> floods;     // when HYDAT has a flood peak of it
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
  bool since_regulation = false;        // --since-regulation
  std::vector<hydat_station> stations;  // one per column of the table, in its order
};

// The HYDAT station number a column stands for: the first 7 characters of its
// name, blanks trimmed.
std::string hydat_key(std::string_view column_name);

// Reads the HYDAT file (read-only, one pass over DLY_FLOWS) for the given
// column names, with the records and ice seasons of the calendar days marked
// in wanted (statistics from min_years years); the values of the calendar day
// class_day (-1: none) are kept in order. since_regulation: a station
// regulated without end year counts the years from its regulation's first
// on. parts: DLY_FLOWS read in that many parts side by side (0: one per
// processor for a large table; see read_flows). Throws load_error naming the
// file and what is wrong with it when it is missing, not SQLite, or lacks
// DLY_FLOWS or STATIONS in HYDAT's layout.
hydat_record load_hydat(const std::string& path, const std::vector<std::string>& column_names,
                        const std::array<bool, calendar_days>& wanted, int class_day = -1,
                        int min_years = default_min_years, bool since_regulation = false,
                        int parts = 0);

}  // namespace report
