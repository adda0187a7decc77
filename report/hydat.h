// The historical record of the table's stations from HYDAT, the Water Survey
// of Canada's archive (one SQLite file): station names and drainage areas, the
// daily statistics of each calendar day, and the class of the table's last day
// against them.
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

// A calendar day with values in fewer years than this has no statistics.
inline constexpr int hydat_min_years = 10;
// Calendar days, 29 February included: 1 January is 0, 29 February 59, 31 December 365.
inline constexpr int calendar_days = 366;
int calendar_index(int month, int day);

// The statistics of one calendar day over the years that have a value for it.
struct day_statistics {
  double min = 0, p10 = 0, p25 = 0, median = 0, p75 = 0, p90 = 0, max = 0;
  int years = 0;
};

// The quantile p (0..1) of values sorted in ascending order, by linear
// interpolation between order statistics (R's type 7, numpy's default).
double quantile(const std::vector<double>& sorted, double p);
// The statistics of values (any order; they are sorted in place), or none when
// there are fewer than hydat_min_years.
std::optional<day_statistics> statistics_of(std::vector<double>& values);

struct hydat_station {
  std::string number;          // the column's station number (see hydat_key)
  bool listed = false;         // STATIONS has a row for it
  std::string name;            // STATION_NAME
  std::optional<double> area;  // DRAINAGE_AREA_GROSS, km2
  bool has_flows = false;      // DLY_FLOWS holds at least one valid daily flow
  // Statistics of the calendar days asked for that have them, by calendar index.
  std::vector<std::pair<int, day_statistics>> days;
  // The statistics of a calendar day, or null when it has none.
  const day_statistics* day(int calendar) const;
};

struct hydat_record {
  std::string file;     // the path as given
  std::string version;  // VERSION: "1.0 of 2022-07-21 08:22:43.999", empty when it has none
  std::vector<hydat_station> stations;  // one per column of the table, in its order
};

// The HYDAT station number a column stands for: the first 7 characters of its
// name, blanks trimmed.
std::string hydat_key(std::string_view column_name);

// Reads the HYDAT file (read-only, one pass over DLY_FLOWS) for the given
// column names, with the statistics of the calendar days marked in wanted.
// Throws load_error naming the file and what is wrong with it when it is
// missing, not SQLite, or lacks DLY_FLOWS or STATIONS in HYDAT's layout.
hydat_record load_hydat(const std::string& path, const std::vector<std::string>& column_names,
                        const std::array<bool, calendar_days>& wanted);

// The calendar days the report needs: every UTC day of the chart window and
// the day of the last filled line.
std::array<bool, calendar_days> days_wanted(const table_data& t, const table_summary& s);

// ---- the class of the last day ---------------------------------------------

enum class flow_class {
  no_value,  // "-": no value in the 24 lines up to the last filled line
  not_in_hydat,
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

struct station_condition {
  flow_class cls = flow_class::no_value;
  bool has_mean = false;
  double mean = 0;                    // of the values in the 24 hours up to the last filled line
  std::optional<day_statistics> day;  // statistics of that line's UTC calendar day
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
