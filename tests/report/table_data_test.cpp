// Loading tables for the report: what comes through the table reader and the
// header parsers, on hand-written tables (CRLF, tabs, commas, 3-hour steps).
#include "table_data.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds the path from the source tree's macro, so the tables are found whatever folder the test
// is run from.
std::string fixture(const std::string& name) {
  return std::string(RILLEX_SOURCE_DIR) + "/tests/report/inputs/" + name;
}

TEST(ReportTable, HandWrittenTable) {
  const auto t = report::load_table(fixture("hand_written.tb0"));
  EXPECT_EQ(t.name, "Sprucewood");
  EXPECT_EQ(t.projection, "LATLONG");
  EXPECT_TRUE(t.has_start);
  EXPECT_EQ(report::format_hour(t.hour_of(1)), "2024-06-01 00:00");
  EXPECT_EQ(report::format_hour(t.hour_of(40)), "2024-06-02 15:00");
  EXPECT_EQ(t.delta_t, 1);
  EXPECT_EQ(t.lines, 40);  // the blank line among the data lines is no line
  // ASSERT rather than EXPECT, because the lines below index into stations.
  ASSERT_EQ(t.stations.size(), 4u);
  EXPECT_EQ(t.stations[0].name, "08HA001");
  EXPECT_FLOAT_EQ(t.stations[0].x, -123.5012f);
  EXPECT_FLOAT_EQ(t.stations[2].y, 50.125f);
  EXPECT_FALSE(report::has_value(t.stations[0].values[0]));
  EXPECT_FLOAT_EQ(t.stations[0].values[6], 5.4f);  // the line written with commas
  EXPECT_FLOAT_EQ(t.stations[1].values[39], 5.3f);
}

TEST(ReportTable, ThreeHourStepsGiveOneValuePerLine) {
  const auto t = report::load_table(fixture("deltat3.tb0"));
  EXPECT_EQ(t.delta_t, 3);
  EXPECT_EQ(t.lines, 16);
  EXPECT_EQ(report::format_hour(t.hour_of(2)), "2024-03-10 15:00");
  EXPECT_FLOAT_EQ(t.stations[0].values[15], 16.0f);
  EXPECT_FLOAT_EQ(t.stations[1].values[8], 19.0f);
}

TEST(ReportTable, NoStartDate) {
  const std::string path = ::testing::TempDir() + "report_no_start.tb0";
  // Binary mode keeps the bare \n line ends on every platform.
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(
      ":DeltaT 1\n:ColumnMetaData\n:ColumnName A\n:ColumnLocationX 1\n"
      ":ColumnLocationY 2\n:EndHeader\n1.5\n2.5\n",
      f);
  std::fclose(f);
  const auto t = report::load_table(path);
  EXPECT_FALSE(t.has_start);
  EXPECT_EQ(report::format_hour(t.hour_of(2)), "1970-01-01 01:00");
  EXPECT_EQ(t.lines, 2);
  std::remove(path.c_str());
}

TEST(ReportTable, HoursBeforeAndAfter1970) {
  EXPECT_EQ(report::format_hour(-1), "1969-12-31 23:00");
  EXPECT_EQ(report::format_hour(24 * 730), "1972-01-01 00:00");
  // Day 19723 is 2024-01-01; 59 days on (31 of January, 28 of February) is the leap day.
  EXPECT_EQ(report::format_hour((19723 + 59) * 24 + 5), "2024-02-29 05:00");
}

}  // namespace
