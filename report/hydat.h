// The historical record of the table's stations from HYDAT, the Water Survey
// of Canada's archive (one SQLite file): station names, drainage areas,
// regulation and the years of their daily flows, the daily statistics of each
// calendar day, and the class of the table's last 24 hours against them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "summary.h"
#include "table_data.h"

namespace report {

// A calendar day with values in fewer years than this has no statistics,
// unless the run asks for another count (--min-years), never under the least.
// At 20 years each record class still falls to a day by chance one time in 21.
inline constexpr int default_min_years = 20;
inline constexpr int least_min_years = 5;
// Calendar days, 29 February included: 1 January is 0, 29 February 59, 31 December 365.
inline constexpr int calendar_days = 366;
inline constexpr int feb28 = 58, feb29 = 59;
int calendar_index(int month, int day);
// "29 February" of a calendar index.
std::string calendar_text(int calendar);

// The statistics of one calendar day over the years that have a value for it.
struct day_statistics {
  double min = 0, p10 = 0, p25 = 0, median = 0, p75 = 0, p90 = 0, max = 0;
  int years = 0;
};

// The quantile p (0..1) of values sorted in ascending order, by linear
// interpolation between order statistics (R's type 7, numpy's default).
double quantile(const std::vector<double>& sorted, double p);
// The statistics of values (any order; they are sorted in place) from the
// given number of years, or none when there are fewer than min_years.
std::optional<day_statistics> statistics_of(std::vector<double>& values, int years,
                                            int min_years = default_min_years);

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

// The calendar days the report needs: every UTC day of the chart window and
// the day the last 24 hours are set against (see class_day).
std::array<bool, calendar_days> days_wanted(const table_data& t, const table_summary& s);

// The UTC day (days from 1970-01-01) whose statistics the mean of the 24
// hours up to the last filled line is set against: the day that holds most
// of the window, the day of the hour 12 hours before the last line (a last
// line at 05:00 takes the day before, one at 20:00 its own day).
std::int64_t class_day(const table_data& t, const table_summary& s);

// ---- the class of the last day ---------------------------------------------

enum class flow_class {
  no_value,  // "-": no value in the 24 lines up to the last filled line
  not_in_hydat,
  no_flows,  // in STATIONS, but without a daily flow in DLY_FLOWS
  short_record,
  record_low,
  much_below,
  below,
  normal,
  above,
  much_above,
  record_high
};

// The words of a class as the page and the text table show them.
const char* class_words(flow_class c);
// Short name for the page's styles and scripts ("much-below").
const char* class_key(flow_class c);

// The class of a value against a day's statistics. The comparison is made in
// single precision, the precision of the table's values, so that a value
// written as a statistic is that statistic.
flow_class classify(double value, const day_statistics& d);

// A class set against the record (record low .. record high).
bool is_graded(flow_class c);

struct station_condition {
  flow_class cls = flow_class::no_value;
  bool has_mean = false;
  double mean = 0;    // of the values in the 24 hours up to the last filled line
  int calendar = -1;  // the calendar day it is set against (class_day), -1 without lines
  int years = 0;      // years with a value on that day
  std::optional<day_statistics> day;  // statistics of that day
  // A graded class on a day of the station's ice season: the real-time flow
  // may be affected by ice and is less comparable with the record.
  bool ice = false;
};

// The condition of every station of the table.
std::vector<station_condition> conditions(const table_data& t, const table_summary& s,
                                          const hydat_record& h);

// What the report shows of HYDAT: the record read and each station's condition.
struct history {
  hydat_record record;
  std::vector<station_condition> conditions;
};

// Calendar index of a day counted from 1970-01-01.
int calendar_index_of_day(std::int64_t day);

}  // namespace report
