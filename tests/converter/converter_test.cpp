// The converter end to end: the cases of tests/converter/cases/ (and a few working
// directories built from small texts), runs with a fixed clock, the expected
// files of every output and targeted checks of the behaviour each case is about.
#include <gtest/gtest.h>

#include <string>

#include "workdir.h"

namespace e2e {
namespace {

const char* kBom = "\xEF\xBB\xBF";

std::string header() {
  return std::string(kBom) +
         " ID,Date,Water Level / Niveau d'eau (m),Grade,Symbol / Symbole,QA/QC,"
         "Discharge / D\xC3\xA9"
         "bit (cms),Grade,Symbol / Symbole,QA/QC\n";
}

// One record line as the WSC writes it; empty texts leave the field empty.
std::string rec(const std::string& id, const std::string& stamp, const std::string& level,
                const std::string& flow) {
  return id + "," + stamp + "," + level + ",,,1," + flow + ",,," + (flow.empty() ? "" : "1") + "\n";
}

std::string utm_config(const std::string& output, const std::vector<std::string>& entries) {
  std::string s = "Projection     UTM\nEllipsoid      GRS80\nZone           11\nDeltaT         1\n";
  s += ":outputFile   " + output + "\n";
  for (const auto& e : entries) s += e + "\n";
  return s;
}

// A standard two-station watershed with the strfw folder in place.
void two_stations(workdir& w, const std::string& second = "05CA002") {
  w.file("flow_station_list.xyz",
         "594100.0 5670300.0 05BB001\n590000.0 5760000.0 " + second + "\n");
  w.file("strfw/wsc_data/.keep", "");
}

const char* kMain2024 = "strfw\\20240101_str.tb0";

TEST(Converter, CurrentYearInMarchReadsEntriesTodayAndMonthStarts) {
  workdir w;
  w.load_case("current_year_march");
  auto r = w.run({"2024_flows.cfg"}, at(2024, 3, 15, 10, 30, 0, 123));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("# entires in config file =           2"), std::string::npos);
  EXPECT_NE(r.console.find("Loop through stations:           5           2"), std::string::npos);
  EXPECT_NE(r.console.find("           3  sets of files from cfg"), std::string::npos);
  // 15 March 2024 is day 75: 74 complete days.
  EXPECT_EQ(w.data_lines(kMain2024), 24 * 74);
  // 5 March 13:00 is hour index 1549; without a merged table every value moves 4 rows later.
  EXPECT_FLOAT_EQ(w.value(kMain2024, 1549 + 4, 1), 5.678f);
  EXPECT_FLOAT_EQ(w.value(kMain2024, 5 + 4, 1), 6.5f);
  EXPECT_FLOAT_EQ(w.value(kMain2024, (60 - 1) * 24 + 23 + 4, 2), 3.25f);
  EXPECT_FLOAT_EQ(w.value(kMain2024, 1, 1), -999.0f);
  w.expect_golden("current_year_march", r, all_outputs(kMain2024));
}

TEST(Converter, ThreeHourStepsTakeEveryThirdHour) {
  workdir w;
  w.load_case("three_hour_steps");
  auto r = w.run({"2024_flows.cfg"}, at(2024, 3, 15, 10, 30, 0, 123));
  EXPECT_EQ(r.status, 0);
  // 74 complete days of 8 three-hour steps.
  EXPECT_EQ(w.data_lines(kMain2024), 8 * 74);
  // Line 4 + i holds hour 3i: hours 3 and 6 reach lines 5 and 6, hour 5 none.
  EXPECT_FLOAT_EQ(w.value(kMain2024, 5, 1), 4.75f);
  EXPECT_FLOAT_EQ(w.value(kMain2024, 6, 1), 7.25f);
  for (int line = 1; line <= 4; ++line) EXPECT_FLOAT_EQ(w.value(kMain2024, line, 1), -999.0f);
  w.expect_golden("three_hour_steps", r, all_outputs(kMain2024));
}

TEST(Converter, PastYearProcessesTheWholeKeyYearOnACartesianGrid) {
  workdir w;
  w.load_case("past_year_cartesian");
  auto r = w.run({"2024_flows.cfg"}, at(2025, 1, 10, 8, 0, 0));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("Continuing into the next year no longer allowed"), std::string::npos);
  EXPECT_EQ(w.data_lines("strfw\\past.tb0"), 8784);
  // The last hour of 2024 moves past the end of the table with the 4-hour shift;
  // the 2025 reading belongs to another year.
  EXPECT_FLOAT_EQ(w.value("strfw\\past.tb0", 8784, 1), -999.0f);
  EXPECT_NE(w.read("runReport.txt").find(" Note:"), std::string::npos);
  w.expect_golden("past_year_cartesian", r, all_outputs("strfw\\past.tb0"));
}

TEST(Converter, FirstOfJanuaryWritesHeadersWithoutDataLines) {
  workdir w;
  w.load_case("new_years_day");
  auto r = w.run({"2024_flows.cfg"}, at(2024, 1, 1, 0, 5, 0));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("OK = writing            0  hours of data"), std::string::npos);
  EXPECT_EQ(w.data_lines(kMain2024), 0);
  EXPECT_EQ(w.data_lines("strfw\\climate_str.tb0"), 8784);
  EXPECT_EQ(w.data_lines("strfw\\regl_str.tb0"), 48);
  w.expect_golden("new_years_day", r, all_outputs(kMain2024));
}

// The placing of records: midnight rule, first positive per hour, earlier set
// wins, rating curves, the 10000 cap, invalid dates.
TEST(Converter, RecordsArePlacedByTheirHourAndTheFirstPositiveDischargeWins) {
  workdir w;
  w.load_case("record_placing");
  auto r = w.run({"2020_flows.cfg"}, at(2024, 6, 1));
  ASSERT_EQ(r.status, 0) << r.console;
  const char* t = "strfw\\t.tb0";
  auto at_hour = [&](int nhr, int col) { return w.value(t, nhr + 4, col); };
  EXPECT_FLOAT_EQ(at_hour(24, 1), 2.0f);        // midnight closes the previous day
  EXPECT_FLOAT_EQ(at_hour(1549, 1), 5.0f);      // first positive of the hour, set a beats set b
  EXPECT_FLOAT_EQ(at_hour(1550, 1), 7.0f);      // empty and zero discharges leave the hour open
  EXPECT_FLOAT_EQ(at_hour(1551, 1), 4.5f);      // a later set fills what earlier sets left open
  EXPECT_FLOAT_EQ(at_hour(1549, 2), 2.0f);      // 05C station: level through its curve
  EXPECT_FLOAT_EQ(at_hour(1550, 2), -999.0f);   // missing level: no discharge computed
  EXPECT_FLOAT_EQ(at_hour(1551, 2), -999.0f);   // reported 12000 capped for a rated station
  EXPECT_FLOAT_EQ(at_hour(1549, 3), 4.0f);      // 07 station before 2021 is rated
  EXPECT_FLOAT_EQ(at_hour(1549, 4), -999.0f);   // other stations are never rated
  EXPECT_FLOAT_EQ(at_hour(1550, 4), 12000.0f);  // nor capped
  EXPECT_FLOAT_EQ(at_hour(1549, 5), -999.0f);   // a negative curve result is 0: logged, not stored
  std::string info = w.read("wsc_info.txt");
  EXPECT_NE(info.find(" 1550        05AB001 2020    3    5   14    -999.000"), std::string::npos);
  EXPECT_NE(info.find(" 1549        05CB001 2020    3    5   13       0.000"), std::string::npos);
  EXPECT_EQ(info.find("   13       6.000"), std::string::npos);
  w.expect_golden("record_placing", r, {t, "wsc_info.txt"});
}

// A station of region 07 is rated up to the end of 2020 and never from 2021
// on: the year of the record decides, at the turn of 2020 to 2021 as well.
TEST(Converter, RegionSevenStationsAreRatedOnlyBefore2021) {
  struct year_case {
    int year;
    float expected;  // a level of 2.0 through the curve 2.0 L, or no discharge
  };
  for (const year_case c : {year_case{2019, 4.0f}, year_case{2020, 4.0f}, year_case{2021, -999.0f},
                            year_case{2022, -999.0f}}) {
    SCOPED_TRACE(c.year);
    workdir w;
    const std::string y = std::to_string(c.year);
    w.file("flow_station_list.xyz", "594100.0 5670300.0 07AB001\n");
    w.file("strfw/wsc_data/rating_curve_coefficients.txt",
           "station   c5   c4   c3   c2   c1\n07AB001   0.0  0.0  0.0  0.0  2.0\n");
    w.file(y + "_flows.cfg", utm_config("strfw\\t.tb0", {"..\\..\\dl\\" + y + "0101\\AB_"}));
    // A level without a discharge in hour 5 of 1 January (table line 5 + 4).
    w.file("../../dl/" + y + "0101/AB_07AB001_daily_hydrometric.csv",
           header() + rec("07AB001", y + "-01-01T05:30:00-07:00", "2.0", ""));
    auto r = w.run({y + "_flows.cfg"}, at(2024, 6, 1));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_FLOAT_EQ(w.value("strfw\\t.tb0", 5 + 4, 1), c.expected);
  }
}

TEST(Converter, UnreadableRecordIsReportedAndTheRunGoesOn) {
  workdir w;
  w.load_case("unreadable_record");
  auto r = w.run({"2024_flows.cfg"}, at(2024, 1, 10));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("@ 544 in rillex - hit enter to continue"), std::string::npos);
  // The bad level stops the parse before the discharge: that hour stays missing;
  // the cut record keeps the values read so far; later records are placed.
  EXPECT_FLOAT_EQ(w.value(kMain2024, 4 * 24 + 2 + 4, 1), -999.0f);
  EXPECT_FLOAT_EQ(w.value(kMain2024, 4 * 24 + 4 + 4, 1), 5.0f);
  w.expect_golden("unreadable_record", r, {kMain2024, "wsc_info.txt"});
}

TEST(Converter, RealDownloadsWithByteOrderMarkAndCrlf) {
  workdir w;
  w.load_case("real_downloads");
  auto r = w.run({"2019_flows.cfg"}, at(2019, 3, 10, 6, 0, 0));
  ASSERT_EQ(r.status, 0) << r.console;
  // Level-only station: no discharge anywhere.
  EXPECT_FLOAT_EQ(w.value("strfw\\real.tb0", (60 - 1) * 24 + 5 + 4, 1), -999.0f);
  // 08HD018 on 8 February (day 39): the 00:xx readings close 7 February, the
  // 01:00 reading (4.49) is the first of hour 1.
  EXPECT_FLOAT_EQ(w.value("strfw\\real.tb0", (38 - 1) * 24 + 24 + 4, 2), 4.47f);
  EXPECT_FLOAT_EQ(w.value("strfw\\real.tb0", (39 - 1) * 24 + 1 + 4, 2), 4.49f);
  EXPECT_FLOAT_EQ(w.value("strfw\\real.tb0", (68 - 1) * 24 + 6 + 4, 3), 16.6f);
  w.expect_golden("real_downloads", r, {"strfw\\real.tb0", "wsc_info.txt"});
}

struct projection_case {
  const char* name;
  const char* location_row;  // the expected start of the :ColumnLocationX line
};

TEST(Converter, HeaderOfEveryProjection) {
  const projection_case cases[] = {
      {"utm", "   :ColumnLocationX    594100.00\n"},
      {"latlong", "   :ColumnLocationX  594100.0000\n"},
      {"lambert", "   :ColumnLocationX    594100.\n"},
      {"cartesian", "   :ColumnLocationX    594100.00\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workdir w;
    w.load_case(std::string("projection_") + c.name);
    auto r = w.run({"2024_flows.cfg"}, at(2024, 1, 2));
    ASSERT_EQ(r.status, 0) << r.console;
    EXPECT_NE(w.read("strfw\\p.tb0").find(c.location_row), std::string::npos);
    w.expect_golden(std::string("projection_") + c.name, r, {"strfw\\p.tb0"});
  }
}

TEST(Converter, OutputNameTypes) {
  {
    workdir w;
    w.load_case("output_nc");
    auto r = w.run({"2024_flows.cfg"}, at(2024, 2, 1));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(w.exists("strfw\\20240101_str.nc"));
    EXPECT_TRUE(w.exists("strfw\\climate_str.tb0"));
    w.expect_golden("output_nc", r, all_outputs(""));
  }
  {
    workdir w;
    w.load_case("output_txt");
    auto r = w.run({"2024_flows.cfg"}, at(2024, 2, 1));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.console.find(" Unknow file type txt\nprogram aborted @597"), std::string::npos);
    EXPECT_FALSE(w.exists("strfw\\regl_str.tb0"));
    w.expect_golden("output_txt", r, {});
  }
}

TEST(Converter, BrokenWorkingDirectoriesStopWithTheirMessages) {
  struct broken {
    const char* name;
    const char* stop;
  };
  const broken cases[] = {
      {"no_station_list", "program aborted in Rillex @ 141"},
      {"no_output_line", "Program aborted in Rillex @ 291"},
      {"no_strfw_folder", "Program aborted in write_tb0 @ 52"},
      {"trailing_blank_station_line", "in rillex at 241"},
      {"no_configuration", "Rillex stopped @ 128"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workdir w;
    w.load_case(std::string("broken_") + c.name);
    auto r = w.run({"2024_flows.cfg"}, at(2024, 2, 1));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.console.find(std::string("\n") + c.stop + "\n"), std::string::npos) << r.console;
    w.expect_golden(std::string("broken_") + c.name, r, {"runReport.txt"});
  }
}

TEST(Converter, LastEntryIsReadWhenTheConfigurationEndsWithAnotherLine) {
  workdir w;
  two_stations(w);
  w.file("2024_flows.cfg",
         utm_config(kMain2024, {"..\\..\\dl\\20240101\\AB_", "..\\..\\dl\\20240102\\AB_",
                                "# downloads end here"}));
  w.file("../../dl/20240102/AB_05BB001_daily_hydrometric.csv",
         header() + rec("05BB001", "2024-01-01T10:00:00-07:00", "", "3.0"));
  auto r = w.run({"2024_flows.cfg"}, at(2024, 1, 5));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find("# entires in config file =           2"), std::string::npos);
  EXPECT_FLOAT_EQ(w.value(kMain2024, 14, 1), 3.0f);
}

TEST(Converter, LimitsAreRefusedWithAClearMessage) {
  {
    workdir w;
    two_stations(w);
    w.file("2024_flows.cfg", utm_config(kMain2024, {"..\\..\\x"}));
    auto r = w.run({"2024_flows.cfg"}, at(2024, 2, 1));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.console.find("must have 12 to 51 characters"), std::string::npos) << r.console;
  }
  {
    workdir w;
    std::string list;
    for (int i = 0; i < 1900; ++i) list += "1 1 05AA" + std::to_string(100 + i % 900) + "\n";
    w.file("flow_station_list.xyz", list);
    w.file("2024_flows.cfg", utm_config(kMain2024, {"..\\..\\dl\\20240101\\AB_"}));
    auto r = w.run({"2024_flows.cfg"}, at(2024, 2, 1));
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.console.find("(at most 1899)"), std::string::npos);
  }
}

// The real binary with the machine's clock set by faketime in a fixed time
// zone: the same working directories give the same outputs, byte for byte, as
// the in-process runs with their injected clock.
TEST(Converter, RealBinaryUnderFaketimeWritesWhatTheInProcessRunWrites) {
#ifdef _WIN32
  GTEST_SKIP() << "faketime cannot reach a Windows program: the in-process runs with their "
                  "clock and RealBinary.PastYearOnTheMachineClock* cover the Windows binary";
#endif
  if (std::system("command -v faketime >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "faketime is not installed";
  struct binary_case {
    const char* name;
    const char* now;
    const char* main_table;
  };
  const binary_case cases[] = {
      {"current_year_march", "2024-03-15 10:30:00", kMain2024},
      {"past_year_cartesian", "2025-01-10 08:00:00", "strfw\\past.tb0"},
      {"new_years_day", "2024-01-01 00:05:00", kMain2024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    workdir w;
    w.load_case(c.name);
    auto r = w.run_binary("2024_flows.cfg",
                          std::string("TZ=America/Edmonton faketime -f '") + c.now + "'");
    EXPECT_EQ(r.status, 0);
    w.expect_golden(c.name, r, all_outputs(c.main_table));
  }
}

TEST(Converter, ExitStatusOfTheBinary) {
  workdir w;
  auto r = w.run_binary("");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.console.find("Rillex stopped @ 128"), std::string::npos);
}

}  // namespace
}  // namespace e2e
