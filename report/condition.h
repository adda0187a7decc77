// The class of each station's last day against its HYDAT record: the mean of
// the last 24 hours set against the statistics of the day that holds most of
// them, and the calendar days the report asks HYDAT for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "hydat.h"
#include "standing.h"
#include "summary.h"
#include "table_data.h"

namespace report {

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
  no_flows,         // in STATIONS, but without a daily flow in DLY_FLOWS
  levels_only,      // the same, with water levels in HYDAT
  no_flows_on_day,  // daily flows, but none on the class's day in any year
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
  int years_before_regulation = 0;      // of those years, before the station's regulation
  std::optional<day_statistics> day;    // statistics of that day
  int min_year = 0, max_year = 0;       // the years of its record low and high
  std::optional<standing> from_normal;  // how far from normal the mean is, with statistics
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

}  // namespace report
