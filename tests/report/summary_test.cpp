// The station summaries and flags on small tables built in memory: hour
// counts, the last observation, and where stale, flat and jump begin.
#include "summary.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using report::station_summary;
using report::summarise;
using report::table_data;

constexpr float m = -999.0f;  // missing

table_data table_of(int delta_t, const std::vector<std::vector<float>>& series) {
  table_data t;
  t.delta_t = delta_t;
  t.has_start = true;
  t.lines = series.empty() ? 0 : static_cast<int>(series[0].size());
  for (const auto& s : series) t.stations.push_back({"S", 0.0f, 0.0f, s});
  return t;
}

// n values of v.
std::vector<float> run_of(int n, float v) {
  return std::vector<float>(n, v);
}

std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A rising series that is never flat and never jumps.
std::vector<float> rising(int n, float from = 10.0f) {
  std::vector<float> v;
  for (int k = 0; k < n; ++k) v.push_back(from + 0.01f * static_cast<float>(k));
  return v;
}

TEST(ReportSummary, GapsAtStartAndEnd) {
  // Station 1 ends 30 hours before station 2: the anchor is station 2's last value.
  const table_data t = table_of(
      1, {run_of(5, m) + rising(40) + run_of(35, m), run_of(5, m) + rising(70) + run_of(5, m)});
  const auto s = summarise(t, 30);
  EXPECT_EQ(s.last_filled_line, 75);
  EXPECT_EQ(s.anchor_line, 75);
  EXPECT_EQ(s.stations[0].hours_total, 40);
  EXPECT_EQ(s.stations[0].last_line, 45);
  EXPECT_FLOAT_EQ(s.stations[0].last_value, 10.39f);
  EXPECT_TRUE(s.stations[0].stale);
  EXPECT_EQ(s.stations[0].hours_day, 0);
  EXPECT_EQ(s.stations[1].hours_day, 24);
  EXPECT_EQ(s.stations[1].hours_week, 70);
  EXPECT_FALSE(s.stations[1].stale);
  EXPECT_EQ(s.stale_count, 1);
  // The window runs back from the anchor; the empty tail is not in it.
  EXPECT_EQ(s.window_first, 1);
  EXPECT_EQ(s.window_lines, 75);
}

TEST(ReportSummary, TableWithoutAnyValue) {
  const auto s = summarise(table_of(1, {run_of(48, m), run_of(48, -1.0f)}), 30);
  EXPECT_EQ(s.last_filled_line, 0);
  EXPECT_EQ(s.anchor_line, 48);  // the windows end at the table's last line
  EXPECT_EQ(s.stale_count, 2);
  for (const station_summary& st : s.stations) {
    EXPECT_EQ(st.last_line, 0);
    EXPECT_EQ(st.hours_total, 0);
    EXPECT_TRUE(st.stale);
    EXPECT_FALSE(st.flat);  // a missing value is never "the same value"
  }
  EXPECT_EQ(summarise(table_of(1, {{}}), 30).anchor_line, 0);  // no lines at all
}

TEST(ReportSummary, AllMissingStationBesideFilledOnes) {
  const auto s = summarise(table_of(1, {rising(30), run_of(30, m)}), 30);
  EXPECT_FALSE(s.stations[0].stale);
  EXPECT_TRUE(s.stations[1].stale);
  EXPECT_EQ(s.stations[1].last_line, 0);
  EXPECT_EQ(report::flag_words(s.stations[1]), "stale");
}

TEST(ReportSummary, StaleAtTwentyFourHours) {
  // Last value of station 1 at line 100 - k; the table's last value at line 100.
  for (const auto& [k, stale] : {std::pair{23, false}, {24, true}}) {
    const auto s = summarise(table_of(1, {rising(100 - k) + run_of(k, m), rising(100)}), 30);
    EXPECT_EQ(s.stations[0].stale, stale) << k;
  }
}

TEST(ReportSummary, ThreeHourSteps) {
  // Line k stands for 3 hours: 8 lines make the last 24 hours, 56 the last week.
  EXPECT_EQ(report::lines_in(24, 3), 8);
  EXPECT_EQ(report::lines_in(24, 5), 5);
  EXPECT_EQ(report::lines_in(168, 3), 56);
  const table_data t =
      table_of(3, {rising(52) + run_of(8, m), rising(60), rising(56) + run_of(4, 9.0f)});
  const auto s = summarise(t, 30);
  EXPECT_EQ(s.stations[0].hours_total, 52 * 3);
  EXPECT_EQ(s.stations[0].hours_week, 48 * 3);
  EXPECT_TRUE(s.stations[0].stale);  // nothing in the last 8 lines
  EXPECT_EQ(s.stations[1].hours_day, 24);
  EXPECT_FALSE(s.stations[1].flat);
  EXPECT_TRUE(s.stations[2].flat);  // 4 equal lines: 12 hours
  EXPECT_EQ(s.stations[2].longest_flat_hours, 12);
  EXPECT_EQ(s.window_lines, 60);
}

TEST(ReportSummary, FlatRunOfTwelveHours) {
  struct flat_case {
    std::vector<float> series;
    bool flat;
    int longest;
  } cases[] = {
      {rising(10) + run_of(12, 3.5f) + rising(10), true, 12},
      {rising(10) + run_of(11, 3.5f) + rising(10), false, 11},
      {rising(10) + run_of(12, 0.0f), true, 12},  // zero flow is a value too
      // A missing hour breaks the run: 6 + 6 are not 12 in a row.
      {run_of(6, 3.5f) + run_of(1, m) + run_of(6, 3.5f) + rising(5), false, 6},
  };
  for (const auto& c : cases) {
    const auto s = summarise(table_of(1, {c.series}), 0).stations[0];
    EXPECT_EQ(s.flat, c.flat) << ::testing::PrintToString(c.series);
    EXPECT_EQ(s.longest_flat_hours, c.longest) << ::testing::PrintToString(c.series);
  }
}

TEST(ReportSummary, JumpAboveHalfAndAboveTheFloor) {
  struct jump_case {
    float before, after;
    bool jump;
  } cases[] = {
      {0.5f, 1.5f, false},    // change 1.0: at the floor, not above it
      {0.25f, 1.5f, true},    // change 1.25 > floor and > 0.75
      {0.0f, 0.9f, false},    // all of the value, below the floor
      {10.0f, 14.9f, false},  // 4.9 is less than half of 14.9
      {10.0f, 21.0f, true},   // 11 is more than half of 21
      {21.0f, 10.0f, true},   // a fall counts as much as a rise
      {m, 50.0f, false},      // after a missing hour there is no change to judge
  };
  for (const auto& c : cases) {
    const auto s = summarise(table_of(1, {{c.before, c.after}}), 0).stations[0];
    EXPECT_EQ(s.jump, c.jump) << c.before << " -> " << c.after;
    EXPECT_EQ(s.last_jump_line, c.jump ? 2 : 0);
  }
}

TEST(ReportSummary, FlagsLookOnlyAtTheWindow) {
  // A stuck sensor and a jump in the first days, a clean last day.
  const std::vector<float> series = run_of(20, 4.0f) + run_of(1, 40.0f) + rising(60);
  EXPECT_EQ(report::flag_words(summarise(table_of(1, {series}), 0).stations[0]), "flat jump");
  const auto last_day = summarise(table_of(1, {series}), 1);
  EXPECT_EQ(last_day.window_first, 58);
  EXPECT_EQ(last_day.window_lines, 24);
  EXPECT_EQ(report::flag_words(last_day.stations[0]), "");
}

TEST(ReportSummary, CoverageByUtcDay) {
  table_data t = table_of(1, {run_of(6, 1.0f) + run_of(6, m) + run_of(24, 1.0f) + run_of(24, m)});
  t.start_hour = 12;  // 1970-01-01 12:00: the first day has 12 lines
  const auto c = report::coverage(t);
  EXPECT_EQ(c.first_day, 0);
  ASSERT_EQ(c.days, 3);  // the last line stands for 1970-01-03 23:00
  EXPECT_EQ(c.levels[0], (std::vector<std::uint8_t>{10, 20, 0}));
}

}  // namespace
