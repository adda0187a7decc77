// The plan of a run (rillex::plan): what the converter reads and names on a
// configuration, without writing a file, and its account of a stop.
#include <gtest/gtest.h>

#include <string>

#include "Rillex.h"
#include "workdir.h"

namespace {

using e2e::at;
using e2e::cwd_guard;
using e2e::workdir;

// A fixed clock keeps the expected year 2026 and the date 20261217 the same on whatever day the
// tests run.
const rt::clock_reading kToday = at(2026, 12, 17, 6, 45);

void stations(workdir& w) {
  w.file("flow_station_list.xyz",
         "594100.0 5670300.0 08MF005\n590000.0 5760000.0 05BB001\n1.0 2.0 08GAX43\n");
}

// A configuration of `year` with the given download set lines (CRLF, as on Windows).
void configuration(workdir& w, const std::string& year, const std::string& entries) {
  // The year goes into both the configuration's name and its output file name, so a test can move
  // it away from the year of kToday.
  w.file(year + "_flows.cfg",
         "Projection     UTM\r\nEllipsoid      GRS80\r\nZone           11\r\nDeltaT         1\r\n"
         ":outputFile   strfw\\" + year + "0101_str.tb0\r\n" + entries);
}

rillex::run_plan plan_in(workdir& w, const std::string& cfg, std::string& error) {
  // The guard lives until the return value has been built, so plan runs with the bare file names
  // resolved in the work directory.
  cwd_guard in(w.work());
  return rillex::plan(cfg, [] { return kToday; }, error);
}

TEST(RunPlan, TheCurrentYearNamesTodaysDownloadAfterTheLastEntry) {
  workdir w;
  stations(w);
  // Two entries show which one counts: today's set is the last line with its date folder changed,
  // so 20261201 becomes 20261217 and the ON_ prefix stays.
  configuration(w, "2026", "..\\..\\wsc\\20261101\\ON_\r\n..\\..\\wsc\\20261201\\ON_\r\n");
  std::string error;
  const rillex::run_plan p = plan_in(w, "2026_flows.cfg", error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(p.year_key, 2026);
  EXPECT_EQ(p.current_year, 2026);
  EXPECT_EQ(p.today, "20261217");
  EXPECT_EQ(p.output_file, "strfw\\20260101_str.tb0");
  EXPECT_EQ(p.entries, (std::vector<std::string>{"..\\..\\wsc\\20261101\\ON_",
                                                 "..\\..\\wsc\\20261201\\ON_"}));
  // The numbers are the third column of the station list, in file order rather than sorted.
  EXPECT_EQ(p.numbers, (std::vector<std::string>{"08MF005", "05BB001", "08GAX43"}));
  EXPECT_EQ(p.today_set, "..\\..\\wsc\\20261217\\ON_");
  // An assertion, not an expectation, because the lines below index the vector and must not run on
  // a shorter one.
  ASSERT_EQ(p.downloads.size(), 3u);
  EXPECT_EQ(p.downloads[0], "..\\..\\wsc\\20261217\\ON_08MF005_daily_hydrometric.csv");
  EXPECT_EQ(p.downloads[2], "..\\..\\wsc\\20261217\\ON_08GAX43_daily_hydrometric.csv");
  // A plan writes nothing: no run report, no log, no lock.
  EXPECT_FALSE(w.exists("runReport.txt"));
  EXPECT_FALSE(w.exists("wsc_info.txt"));
  EXPECT_FALSE(w.exists("rillex.lock"));
}

TEST(RunPlan, NoDownloadOfTodayForAnotherYearOrWithoutAnEntryLine) {
  struct row {
    const char* year;
    const char* entries;
    std::size_t entry_count;
  };
  // Each row breaks one condition and keeps the other: 2025 has an entry but is not the clock's
  // year, 2026 is the clock's year but has no entry to take a path from.
  const row rows[] = {
      {"2025", "..\\..\\wsc\\20251201\\ON_\r\n", 1},  // the year before the clock's
      {"2026", "", 0},                                 // no download set line
  };
  for (const row& r : rows) {
    workdir w;
    stations(w);
    configuration(w, r.year, r.entries);
    std::string error;
    const rillex::run_plan p = plan_in(w, std::string(r.year) + "_flows.cfg", error);
    ASSERT_EQ(error, "") << r.year;
    EXPECT_EQ(p.year_key, std::stoi(r.year));
    EXPECT_EQ(p.current_year, 2026);
    EXPECT_EQ(p.entries.size(), r.entry_count) << r.year;
    EXPECT_EQ(p.numbers.size(), 3u) << r.year;
    EXPECT_EQ(p.today_set, "") << r.year;
    EXPECT_TRUE(p.downloads.empty()) << r.year;
  }
}

TEST(RunPlan, AStopGivesTheConvertersAccountAndAnEmptyPlan) {
  workdir w;
  // Leaving out the call to stations is what causes the stop, and the account must name the absent
  // file.
  configuration(w, "2026", "..\\..\\wsc\\20261201\\ON_\r\n");  // no station list
  std::string error;
  const rillex::run_plan p = plan_in(w, "2026_flows.cfg", error);
  EXPECT_NE(error.find("flow_station_list.xyz"), std::string::npos) << error;
  EXPECT_EQ(error.back(), '\n');
  EXPECT_EQ(p.year_key, 0);
  EXPECT_TRUE(p.numbers.empty());
  EXPECT_TRUE(p.entries.empty());
}

TEST(RunPlan, LastLinesPassOverBlankLinesAndEachEndsItsLine) {
  // Blank lines do not use up the count of 2, leading spaces are kept, and the unterminated last
  // line gains a newline.
  EXPECT_EQ(rillex::last_lines(" one\n\n two\n   \n three", 2), " two\n three\n");
  // A count larger than the text holds gives back all its lines.
  EXPECT_EQ(rillex::last_lines(" one\n", 5), " one\n");
  EXPECT_EQ(rillex::last_lines("", 3), "");
}

}  // namespace
