// Summaries and flags of the stations of a streamflow table: how many hours
// hold a value, the last observation, and the three flags a forecaster checks
// before a run (stale, flat, jump). Plain functions of the loaded table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "table_data.h"

namespace report {

// A station is stale when it has no value in the 24 hours that end with the
// table's last filled line.
inline constexpr int stale_hours = 24;
// Flat: the same value over this many hours or more, line after line.
inline constexpr int flat_hours = 12;
// Jump: between two consecutive lines the value changes by more than half of
// the larger of the two, and by more than this floor (m3/s), so that small
// streams near zero do not raise the flag on every ripple.
inline constexpr float jump_floor = 1.0f;
// The windows of the hour counts besides the whole table.
inline constexpr int week_hours = 7 * 24;
inline constexpr int day_hours = 24;

struct station_summary {
  int hours_total = 0;  // hours with a value: lines with a value x delta_t
  int hours_week = 0;   // the same over the last 7 days
  int hours_day = 0;    // and over the last 24 hours
  int last_line = 0;    // line of the last value, 0 when the station has none
  float last_value = 0.0f;
  bool stale = false;
  bool flat = false;
  bool jump = false;
  int longest_flat_hours = 0;  // in the window (runs below flat_hours count too)
  int jumps = 0;               // in the window
  int last_jump_line = 0;      // the later line of the last jump in the window, or 0
};

struct table_summary {
  int last_filled_line = 0;  // the last line that holds any value, 0 when none does
  // The line the windows end at: the last filled line, or the table's last
  // line when no line holds a value (0 for a table without lines).
  int anchor_line = 0;
  int window_first = 1;  // first line of the report window (charts, flat, jump)
  int window_lines = 0;  // lines of the window
  int stale_count = 0;
  std::vector<station_summary> stations;
};

// Lines whose time lies within the `hours` that end with line `last` (that
// line included): the lines last - n + 1 .. last, with n = ceil(hours / delta_t).
int lines_in(int hours, int delta_t);

// The summary of every station. days is the window of the charts and of the
// flat and jump flags, counted back from the anchor line; 0 takes the whole table.
table_summary summarise(const table_data& t, int days);

// Fraction of lines with a value on each UTC day from the day of line 1 to the
// day of the last line, as a level 0 (none) .. coverage_levels (all).
inline constexpr int coverage_levels = 20;
struct day_coverage {
  std::int64_t first_day = 0;  // days from 1970-01-01 to the first day
  int days = 0;
  std::vector<std::vector<std::uint8_t>> levels;  // [station][day]
};
day_coverage coverage(const table_data& t);

// The flags of a station as words ("stale flat jump"), empty when none is raised.
std::string flag_words(const station_summary& s);

}  // namespace report
