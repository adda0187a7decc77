// Repeated daily runs extend one table; the yearly flow file replaces whole
// years of listed stations.
#include <gtest/gtest.h>

#include <string>

#include "workdir.h"

namespace e2e {
namespace {

const char* kTable = "strfw\\20240101_str.tb0";

std::string download(const std::string& id,
                     const std::vector<std::pair<std::string, std::string>>& recs) {
  std::string s =
      "\xEF\xBB\xBF ID,Date,Water Level,Grade,Symbol,QA/QC,Discharge,Grade,Symbol,QA/QC\n";
  for (const auto& [stamp, flow] : recs) s += id + "," + stamp + ",1.0,,,1," + flow + ",,,1\n";
  return s;
}

void watershed(workdir& w) {
  w.file("flow_station_list.xyz", "1 1 05BB001\n2 2 05BH004\n");
  w.file("strfw/.keep", "");
  w.file("2024_flows.cfg",
         "Projection UTM\nEllipsoid GRS80\nZone 11\nDeltaT 1\n:outputFile strfw\\20240101_str.tb0\n"
         "..\\..\\dl\\20240101\\AB_\n");
}

TEST(Continuation, ASecondRunOnTheNextDayExtendsTheFirstRunsTable) {
  workdir w;
  // Day 1 (run on 3 January): hours of 1 and 2 January. The download of day 2
  // is there already; day 1 does not read it.
  w.load_case("continuation_day2");
  auto r1 = w.run({"2024_flows.cfg"}, at(2024, 1, 3));
  ASSERT_EQ(r1.status, 0) << r1.console;
  EXPECT_EQ(w.data_lines(kTable), 48);
  EXPECT_FLOAT_EQ(w.value(kTable, 10 + 4, 1), 3.5f);

  // Day 2: the earlier table is merged. Its rows keep their values; a download
  // offering another value for a merged hour (10, 7.7) changes nothing; hours
  // the merged table left missing (13), and the hours of 3 January, are added
  // in the same time base as on day 1 (4 rows after their hour index).
  auto r2 = w.run({"2024_flows.cfg"}, at(2024, 1, 4));
  ASSERT_EQ(r2.status, 0) << r2.console;
  EXPECT_NE(r2.console.find("found strfw\\20240101_str.tb0"), std::string::npos);
  EXPECT_EQ(w.data_lines(kTable), 72);
  EXPECT_FLOAT_EQ(w.value(kTable, 10 + 4, 1), 3.5f);
  EXPECT_FLOAT_EQ(w.value(kTable, 29 + 4, 1), 4.0f);
  EXPECT_FLOAT_EQ(w.value(kTable, 13 + 4, 1), 9.9f);
  EXPECT_FLOAT_EQ(w.value(kTable, 55 + 4, 1), 6.0f);
  EXPECT_FLOAT_EQ(w.value(kTable, 2, 1), -999.0f);  // rows 1-4 are always missing
  w.expect_golden("continuation_day2", r2, {kTable, "wsc_info.txt"});
}

TEST(Continuation, MergedZeroClosesTheHourAndMergedMissingLeavesItOpen) {
  workdir w;
  watershed(w);
  // An earlier table written by hand: rows 10, 11 and 12 (hours 6, 7 and 8)
  // of column 2 hold 3.5, 0.0 and -999.
  std::string t =
      ":FileType tb0  ASCII  EnSim 1.0\n:DeltaT 1\n:ColumnMetaData\n"
      ":ColumnName 05BB001 05BH004\n:ColumnLocationX 1 2\n:ColumnLocationY 1 2\n:endHeader\n";
  for (int row = 1; row <= 24; ++row) {
    std::string v = row == 10 ? "3.5" : row == 11 ? "0.0" : "-999.0";
    t += "  -999.0 " + v + "\n";
  }
  w.file("strfw/20240101_str.tb0", t);
  w.file("../../dl/20240103/AB_05BH004_daily_hydrometric.csv",
         download("05BH004", {{"2024-01-01T06:00:00-07:00", "4.0"},
                              {"2024-01-01T07:00:00-07:00", "5.0"},
                              {"2024-01-01T08:00:00-07:00", "6.0"}}));
  auto r = w.run({"2024_flows.cfg"}, at(2024, 1, 3));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_FLOAT_EQ(w.value(kTable, 10, 2), 3.5f);
  EXPECT_FLOAT_EQ(w.value(kTable, 11, 2), 0.0f);  // a merged zero closes its hour
  EXPECT_FLOAT_EQ(w.value(kTable, 12, 2), 6.0f);  // a merged -999 leaves it open
}

TEST(Continuation, YearlyFillReplacesTheWholeYearOfAListedStation) {
  workdir w;
  watershed(w);
  w.file("2023_flows.cfg",
         "Projection UTM\nEllipsoid GRS80\nZone 11\nDeltaT 1\n:outputFile strfw\\fill.tb0\n"
         "..\\..\\dl\\20231231\\AB_\n");
  w.file("../../dl/20231231/AB_05BH004_daily_hydrometric.csv",
         download("05BH004", {{"2023-06-01T10:00:00-07:00", "44.0"}}));
  w.file("2023_PCdlyflw.cfg",
         "yearly fill of 2023\n"
         "other file: other.txt\n"
         "flow file:  flows2023.txt\n"
         "stations 1\n"
         "ids 05BH004\n");
  std::string flows = "date            05BH004\n";
  for (int k = 1; k <= 8760; ++k) {
    char line[64];
    std::snprintf(line, sizeof line, "2023-%05d     %12s\n", k, k == 10 ? "1234" : "2.500");
    flows += line;
  }
  w.file("flows2023.txt", flows);
  auto r = w.run({"2023_flows.cfg"}, at(2024, 5, 1));
  ASSERT_EQ(r.status, 0) << r.console;
  EXPECT_NE(r.console.find(" filling            1 05BH004"), std::string::npos);
  EXPECT_FLOAT_EQ(w.value("strfw\\fill.tb0", 10 + 4, 2), 1.234f);  // implied decimals
  EXPECT_FLOAT_EQ(w.value("strfw\\fill.tb0", 3632 + 4, 2), 2.5f);  // the download was replaced
  EXPECT_FLOAT_EQ(w.value("strfw\\fill.tb0", 100, 1), -999.0f);    // unlisted station untouched
  std::string info = w.read("wsc_info.txt");
  EXPECT_NE(info.find("2023-00010             1.234"), std::string::npos);

  // One line short: the run stops at the missing hour.
  flows.erase(flows.rfind("2023-08760"));
  w.file("flows2023.txt", flows);
  auto short_run = w.run({"2023_flows.cfg"}, at(2024, 5, 1));
  EXPECT_NE(short_run.status, 0);
  EXPECT_NE(short_run.console.find(" at nhours=        8760\nprogram aborted @ 99"),
            std::string::npos)
      << short_run.console;
}

TEST(Continuation, AbsentYearlyFillConfigurationIsNotedAndTheRunGoesOn) {
  workdir w;
  watershed(w);
  auto r = w.run({"2024_flows.cfg"}, at(2024, 1, 3));
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.console.find(" 2024_PCdlyflw.cfg\n does not exist - ctrl C to abort\n"),
            std::string::npos);
}

TEST(Continuation, EarlierTableWiderThanTheStationListIsRefused) {
  workdir w;
  watershed(w);
  w.file("flow_station_list.xyz", "1 1 05BB001\n");
  w.file("strfw/20240101_str.tb0",
         ":FileType tb0  ASCII  EnSim 1.0\n:DeltaT 1\n:ColumnMetaData\n"
         ":ColumnName A B\n:ColumnLocationX 1 2\n:ColumnLocationY 1 2\n:endHeader\n1.0 2.0\n");
  std::string before = w.read("strfw\\20240101_str.tb0");
  auto r = w.run({"2024_flows.cfg"}, at(2024, 1, 3));
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(w.read("strfw\\20240101_str.tb0"), before);  // the stored table is untouched
}

}  // namespace
}  // namespace e2e
