// The station summaries and flags.
#include "summary.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// Reduces each station's series to its hours with a value, its last value and its flags, and the
// table to a coverage level per station and day. summarise goes over the stations twice: the first
// pass finds the last filled line of the whole table, which fixes the anchor and the window, and
// the second measures each station against them. A station that ends early is therefore judged by
// the table's end, not its own. Lines count from 1, so line k is values[k - 1], and 0 means no
// line.
int last_value_line(const station& s) {
  for (int k = static_cast<int>(s.values.size()); k >= 1; --k)
    if (has_value(s.values[static_cast<std::size_t>(k - 1)])) return k;
  return 0;
}

// Lines with a value among lines first..last (clamped to the series).
int count_values(const station& s, int first, int last) {
  // Windows may start before the table: anchor 10 with 24 lines asks for lines -13 to 10 and gets
  // 1 to 10.
  first = std::max(first, 1);
  last = std::min(last, static_cast<int>(s.values.size()));
  int n = 0;
  for (int k = first; k <= last; ++k) n += has_value(s.values[static_cast<std::size_t>(k - 1)]);
  return n;
}

bool is_jump(float before, float after) {
  const float change = std::fabs(after - before);
  // Both limits are strict: 2 to 4 is no jump (2 is not over half of 4), 2 to 4.5 is one.
  return change > 0.5f * std::max(before, after) && change > jump_floor;
}

// Flat runs and jumps among lines first..last; a missing value breaks both.
void flag_runs(const station& s, int first, int last, int delta_t, station_summary& out) {
  int run = 0;
  bool have_previous = false;
  float previous = 0.0f;
  for (int k = first; k <= last; ++k) {
    const float v = s.values[static_cast<std::size_t>(k - 1)];
    if (!has_value(v)) {
      // The value after a gap starts a new run and is not compared with the one before the gap.
      have_previous = false;
      run = 0;
      continue;
    }
    run = have_previous && v == previous ? run + 1 : 1;
    if (have_previous && is_jump(previous, v)) {
      ++out.jumps;
      out.last_jump_line = k;
    }
    out.longest_flat_hours = std::max(out.longest_flat_hours, run * delta_t);
    previous = v;
    have_previous = true;
  }
  out.flat = out.longest_flat_hours >= flat_hours;
  out.jump = out.jumps > 0;
}

station_summary summarise_station(const table_data& t, const table_summary& ts, const station& s) {
  station_summary out;
  const int dt = t.delta_t;
  const int anchor = ts.anchor_line;
  out.hours_total = count_values(s, 1, t.lines) * dt;
  out.hours_week = count_values(s, anchor - lines_in(week_hours, dt) + 1, anchor) * dt;
  out.hours_day = count_values(s, anchor - lines_in(day_hours, dt) + 1, anchor) * dt;
  out.last_line = last_value_line(s);
  if (out.last_line > 0) out.last_value = s.values[static_cast<std::size_t>(out.last_line - 1)];
  // Also true for a station without any value.
  out.stale = count_values(s, anchor - lines_in(stale_hours, dt) + 1, anchor) == 0;
  flag_runs(s, ts.window_first, ts.window_first + ts.window_lines - 1, dt, out);
  return out;
}

}  // namespace

int lines_in(int hours, int delta_t) {
  return (hours + delta_t - 1) / delta_t;
}

table_summary summarise(const table_data& t, int days) {
  table_summary ts;
  for (const station& s : t.stations)
    ts.last_filled_line = std::max(ts.last_filled_line, last_value_line(s));
  ts.anchor_line = ts.last_filled_line > 0 ? ts.last_filled_line : t.lines;
  if (days == 0) {
    ts.window_first = 1;
    ts.window_lines = t.lines;
  } else {
    ts.window_lines = std::min(ts.anchor_line, lines_in(days * 24, t.delta_t));
    ts.window_first = ts.anchor_line - ts.window_lines + 1;
  }
  ts.stations.reserve(t.stations.size());
  for (const station& s : t.stations) {
    ts.stations.push_back(summarise_station(t, ts, s));
    ts.stale_count += ts.stations.back().stale;
  }
  return ts;
}

namespace {
// Rounds down, where plain division would round towards zero: hour -1 is day -1 and hour -25 is
// day -2.
std::int64_t day_of(std::int64_t hour) {
  return hour >= 0 ? hour / 24 : -((-hour + 23) / 24);
}
}  // namespace

day_coverage coverage(const table_data& t) {
  day_coverage c;
  if (t.lines == 0) return c;
  c.first_day = day_of(t.hour_of(1));
  c.days = static_cast<int>(day_of(t.hour_of(t.lines)) - c.first_day + 1);
  std::vector<int> day(static_cast<std::size_t>(t.lines)), lines_per_day(c.days, 0);
  for (int k = 1; k <= t.lines; ++k) {
    day[k - 1] = static_cast<int>(day_of(t.hour_of(k)) - c.first_day);
    ++lines_per_day[day[k - 1]];
  }
  c.levels.reserve(t.stations.size());
  std::vector<int> filled(c.days);
  for (const station& s : t.stations) {
    std::fill(filled.begin(), filled.end(), 0);
    for (int k = 1; k <= t.lines; ++k) filled[day[k - 1]] += has_value(s.values[k - 1]);
    std::vector<std::uint8_t> row(c.days);
    for (int d = 0; d < c.days; ++d) {
      const int n = lines_per_day[d];
      // Rounds to the nearest level: 23 of 24 lines give (460 + 12) / 24 = 19. A day without lines
      // gets 0 and avoids the division by zero.
      row[d] = static_cast<std::uint8_t>(n ? (filled[d] * coverage_levels + n / 2) / n : 0);
    }
    c.levels.push_back(std::move(row));
  }
  return c;
}

std::string flag_words(const station_summary& s) {
  std::string w;
  auto add = [&](bool on, const char* word) {
    if (!on) return;
    if (!w.empty()) w += ' ';
    w += word;
  };
  add(s.stale, "stale");
  add(s.flat, "flat");
  add(s.jump, "jump");
  return w;
}

}  // namespace report
