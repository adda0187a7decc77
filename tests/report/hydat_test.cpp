// HYDAT in the report: quantiles, the class boundaries, matching of columns to
// stations, odd rows and bad files. The statistics of the real extract are
// checked against an independent computation by tests/report/hydat_check.py.
#include "condition.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sstream>
#include <string>
#include <vector>

#include "report_of.h"
#include "report_run.h"
#include "small_hydat.h"
#include "test_support.h"

namespace {

using report::flow_class;
using test_support::small_hydat;
using test_support::read_bytes;
using scratch = test_support::scratch_dir;

std::string tinyhydat() {
  return test_support::test_file("report/inputs/tinyhydat.sqlite3").string();
}

TEST(HydatStatistics, QuantilesInterpolateBetweenOrderStatistics) {
  // numpy.quantile (linear) and R's quantile(type = 7) of 1..10 and of an
  // uneven sample.
  std::vector<double> ten = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
  const auto d = report::statistics_of(ten, 10, 10);
  ASSERT_TRUE(d);
  EXPECT_DOUBLE_EQ(d->min, 1);
  EXPECT_DOUBLE_EQ(d->p10, 1.9);
  EXPECT_DOUBLE_EQ(d->p25, 3.25);
  EXPECT_DOUBLE_EQ(d->median, 5.5);
  EXPECT_DOUBLE_EQ(d->p75, 7.75);
  EXPECT_DOUBLE_EQ(d->p90, 9.1);
  EXPECT_DOUBLE_EQ(d->max, 10);
  EXPECT_EQ(d->years, 10);
  const std::vector<double> uneven = {0.5, 1, 4, 4, 9, 20, 21, 40, 100, 101, 300};
  const std::pair<double, double> cases[] = {{0.1, 1},   {0.25, 4}, {0.5, 20}, {0.9, 101},
                                             {0.75, 70}, {0, 0.5},  {1, 300}};
  for (const auto& [p, q] : cases) EXPECT_DOUBLE_EQ(report::quantile(uneven, p), q) << p;
  std::vector<double> many(40, 1.0);
  EXPECT_FALSE(report::statistics_of(many, 19)) << "19 years: no statistics, however many values";
  EXPECT_TRUE(report::statistics_of(many, 20));
}

TEST(HydatStatistics, ClassBoundaries) {
  report::day_statistics d;
  d.min = 1;
  d.p10 = 2;
  d.p25 = 3.1;  // not a float: a table value written 3.100 is still exactly P25
  d.median = 4;
  d.p75 = 5.3;
  d.p90 = 6;
  d.max = 7;
  const std::pair<double, flow_class> cases[] = {
      {0.5, flow_class::record_low},   {1, flow_class::much_below},   {1.5, flow_class::much_below},
      {2, flow_class::below},          {3.0999, flow_class::below},   {3.1f, flow_class::normal},
      {4, flow_class::normal},         {5.3f, flow_class::normal},    {5.301, flow_class::above},
      {6, flow_class::above},          {6.5, flow_class::much_above}, {7, flow_class::much_above},
      {7.001, flow_class::record_high}};
  for (const auto& [v, c] : cases)
    EXPECT_STREQ(report::class_words(report::classify(v, d)), report::class_words(c)) << v;
}

TEST(HydatMatching, FirstSevenCharactersWithoutBlanks) {
  const std::pair<const char*, const char*> cases[] = {
      {"08MF005     ", "08MF005"}, {"08MF005X", "08MF005"}, {"08MF005_upper", "08MF005"},
      {" 8MF005", "8MF005"},       {"05AA", "05AA"},        {"", ""}};
  for (const auto& [column, number] : cases) EXPECT_EQ(report::hydat_key(column), number);
}

// Rows station after station, as HYDAT holds them, and interleaved (the
// first station's rows resume after the second's).
class HydatRows : public ::testing::TestWithParam<bool> {};
INSTANTIATE_TEST_SUITE_P(GroupedAndInterleaved, HydatRows, ::testing::Bool());

TEST_P(HydatRows, OddRowsCountOnlyTheirValidValues) {
  const bool interleaved = GetParam();
  scratch s;
  const std::string file = s.file("odd.sqlite3");
  {
    small_hydat h(file);
    h.exec("INSERT INTO STATIONS VALUES ('01AA001', 'ODD CREEK', 12.5), ('01AA002', 'DRY', NULL)");
    // February of 1990..2009 (5 leap years): day 28 holds the year; day 29
    // holds 1000 in the years without one; day 30 (no such day) 5000.
    // Negative flows and NULLs in 1990 and 1991 are no values.
    for (int y = 1990; y < 2010; ++y) {
      std::vector<std::string> v(30, "1");
      v[27] = std::to_string(y - 1990);
      v[28] = y % 4 == 0 ? std::to_string(y) : "1000";
      v[29] = "5000";
      if (y == 1990) v[27] = "-1";
      if (y == 1991) v[27] = "NULL";
      h.month("01AA001", y, 2, v);
      h.month("01AA001", y, 4, std::vector<std::string>(31, "3"));  // 31 April
      // Only levels (here: negative and empty flows) for the second station.
      if (y == (interleaved ? 2000 : 2009)) h.month("01AA002", 2000, 2, {"-999", "NULL"});
    }
  }
  std::array<bool, report::calendar_days> wanted{};
  for (int c : {report::calendar_index(2, 28), report::calendar_index(2, 29),
                report::calendar_index(3, 1), report::calendar_index(4, 30)})
    wanted[static_cast<std::size_t>(c)] = true;
  const auto h = report::load_hydat(file, {"01AA001     ", "01AA002", "01AA003"}, wanted, -1, 5);
  ASSERT_EQ(h.stations.size(), 3u);
  const auto& odd = h.stations[0];
  EXPECT_TRUE(odd.listed && odd.has_flows);
  EXPECT_EQ(odd.name, "ODD CREEK");
  EXPECT_EQ(odd.area, 12.5);
  const report::day_statistics* feb28 = odd.day(report::calendar_index(2, 28));
  ASSERT_NE(feb28, nullptr);
  EXPECT_EQ(feb28->years, 18);  // 1992..2009: values 2..19
  EXPECT_DOUBLE_EQ(feb28->min, 2);
  EXPECT_DOUBLE_EQ(feb28->max, 19);
  EXPECT_DOUBLE_EQ(feb28->median, 10.5);
  // 29 February pools 28 February's 18 values with its own 5 (1992 .. 2008,
  // each its year); the 1000s of the years without it are no values. Its
  // years are the 18 distinct years, not 23.
  const report::day_statistics* feb29 = odd.day(report::feb29);
  ASSERT_NE(feb29, nullptr);
  EXPECT_EQ(feb29->years, 18);
  EXPECT_EQ(odd.on(report::feb29)->values, 23);
  EXPECT_DOUBLE_EQ(feb29->min, 2);
  EXPECT_DOUBLE_EQ(feb29->max, 2008);
  EXPECT_DOUBLE_EQ(feb29->median, 13);  // 2..19 and five years: the 12th of 23
  EXPECT_EQ(odd.day(report::calendar_index(3, 1)), nullptr);  // no March rows
  // The years of the record: those with a valid flow (1990 has 1s on other days).
  EXPECT_EQ(odd.first_year, 1990);
  EXPECT_EQ(odd.last_year, 2009);
  const report::day_statistics* apr30 = odd.day(report::calendar_index(4, 30));
  ASSERT_NE(apr30, nullptr);
  EXPECT_DOUBLE_EQ(apr30->max, 3);
  // A station without one valid flow, and one HYDAT does not list.
  EXPECT_TRUE(h.stations[1].listed);
  EXPECT_FALSE(h.stations[1].has_flows);
  EXPECT_FALSE(h.stations[1].area);
  EXPECT_FALSE(h.stations[2].listed || h.stations[2].has_flows);
  EXPECT_EQ(h.version, "");  // no VERSION table
}

// Twelve stations (01AA001 .. 01AA012) of 20 years (1980-1999), every month,
// flows of a few digits with NULLs and negatives among them, and ice (B) in
// the winters of most; rows station after station, then put in the order
// given (an SQL ORDER BY) under new rowids.
std::string twelve_stations(scratch& s, const std::string& name, const std::string& order = "") {
  const std::string file = s.file(name);
  {
    small_hydat h(file);
    for (int k = 1; k <= 12; ++k) {
      const std::string station = std::string(k < 10 ? "01AA00" : "01AA0") + std::to_string(k);
      for (int year = 1980; year < 2000; ++year)
        for (int month = 1; month <= 12; ++month) {
          std::vector<std::string> v(31);
          std::string symbols(31, ' ');
          for (int d = 0; d < 31; ++d) {
            const int n = (k * 7919 + year * 104729 + month * 31 + d * 13) % 1000;
            v[static_cast<std::size_t>(d)] = n < 30   ? "NULL"
                                             : n < 40 ? "-1"
                                                      : std::to_string(n / 7.0);
            if ((month <= 3 || month == 12) && k % 4 != 0 && n % 3 != 0)
              symbols[static_cast<std::size_t>(d)] = 'B';
          }
          h.month(station, year, month, v, symbols);
        }
    }
    if (!order.empty())
      h.exec("CREATE TABLE ROWS AS SELECT * FROM DLY_FLOWS ORDER BY " + order +
             "; DELETE FROM DLY_FLOWS; INSERT INTO DLY_FLOWS SELECT * FROM ROWS ORDER BY rowid; "
             "DROP TABLE ROWS");
  }
  return file;
}

// DLY_FLOWS is read in parts side by side: the record is the same however
// many, with the rows station after station, with a station's rows in two
// blocks that fall in different parts, and interleaved, so that stations run
// across the parts' ends and are gathered again.
TEST(HydatParts, TheSameRecordHoweverManyPartsAndWhateverTheRowsOrder) {
  scratch s;
  const std::vector<std::string> files = {
      tinyhydat(), twelve_stations(s, "grouped.sqlite3"),
      twelve_stations(s, "two_blocks.sqlite3",
                      "CASE WHEN STATION_NUMBER = '01AA006' AND YEAR < 1990 THEN 0 WHEN "
                      "STATION_NUMBER <= '01AA007' AND STATION_NUMBER <> '01AA006' THEN 1 ELSE 2 "
                      "END, STATION_NUMBER, YEAR, MONTH"),
      twelve_stations(s, "interleaved.sqlite3", "YEAR, MONTH, STATION_NUMBER"),
      twelve_stations(s, "view.sqlite3")};
  {
    // DLY_FLOWS as a view, which has no rowids to cut it by: read in one part.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(files.back().c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "ALTER TABLE DLY_FLOWS RENAME TO FLOWS; CREATE VIEW DLY_FLOWS AS "
                           "SELECT * FROM FLOWS",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  std::vector<std::string> columns = {"05AA008", "05HD008", "08MF005", "09ZZ999"};
  for (int k = 1; k <= 12; ++k)
    columns.push_back(std::string(k < 10 ? "01AA00" : "01AA0") + std::to_string(k));
  std::array<bool, report::calendar_days> every_day{};
  every_day.fill(true);
  const int class_day = report::calendar_index(1, 15);
  for (const std::string& file : files) {
    const auto one = report::load_hydat(file, columns, every_day, class_day, 5, false, 1);
    for (int parts : {2, 3, 4}) {
      const auto h = report::load_hydat(file, columns, every_day, class_day, 5, false, parts);
      for (std::size_t i = 0; i < columns.size(); ++i) {
        const auto& a = one.stations[i];
        const auto& b = h.stations[i];
        const std::string where = file + ", " + std::to_string(parts) + " parts, " + columns[i];
        EXPECT_EQ(a.has_flows, b.has_flows) << where;
        EXPECT_EQ(a.first_year, b.first_year) << where;
        EXPECT_EQ(a.last_year, b.last_year) << where;
        EXPECT_EQ(a.ice_season, b.ice_season) << where;
        EXPECT_TRUE(a.days == b.days) << where;
      }
    }
  }
  // The fixture is what it claims: flows, years and ice in one station.
  const auto h = report::load_hydat(files[1], {"01AA001"}, every_day, class_day, 5, false, 1);
  EXPECT_EQ(h.stations[0].first_year, 1980);
  EXPECT_EQ(h.stations[0].last_year, 1999);
  EXPECT_TRUE(h.stations[0].ice_season[static_cast<std::size_t>(class_day)]);
  EXPECT_EQ(h.stations[0].days.size(), static_cast<std::size_t>(report::calendar_days));
}

// A part that cannot be read on its own thread stops the report as any
// other unreadable HYDAT does: the pages of 01AA011's rows (in the last
// part, whatever the number of parts, and not the table's last page) are
// overwritten.
TEST(HydatParts, APartThatCannotBeReadIsNamed) {
  scratch s;
  std::string bytes = read_bytes(twelve_stations(s, "whole.sqlite3"));
  const std::size_t page = 4096;
  int damaged = 0;
  for (std::size_t at = bytes.find("01AA011"); at != std::string::npos;
       at = bytes.find("01AA011", at + 1)) {
    const std::size_t first = at / page * page;
    for (std::size_t b = first; b < first + page; ++b) bytes[b] = static_cast<char>(0xA5 ^ b);
    ++damaged;
  }
  ASSERT_GT(damaged, 0);
  const std::string file = s.write("damaged.sqlite3", bytes);
  std::array<bool, report::calendar_days> every_day{};
  every_day.fill(true);
  for (int parts : {1, 2, 3, 4}) {
    try {
      report::load_hydat(file, {"01AA001", "01AA012"}, every_day, -1, 5, false, parts);
      ADD_FAILURE() << parts << " parts: the damage went unnoticed";
    } catch (const report::load_error& e) {
      EXPECT_NE(e.message.find(file + ": cannot be read"), std::string::npos) << e.message;
      EXPECT_NE(e.message.find("no report written"), std::string::npos) << e.message;
    }
  }
}

using test_support::report_of;

TEST(HydatReading, BadFilesAreRefusedBeforeAnyPage) {
  scratch s;
  const std::string table = test_support::test_file("report/inputs/hand_written.tb0").string();
  const std::string no_table = s.file("empty.sqlite3");
  {
    small_hydat h(s.file("no_stations.sqlite3"));
    h.exec("DROP TABLE STATIONS");
  }
  {
    small_hydat h(s.file("no_flow17.sqlite3"));
    h.exec("ALTER TABLE DLY_FLOWS DROP COLUMN FLOW17");
  }
  {
    sqlite3* db = nullptr;
    sqlite3_open(no_table.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE OTHER (A INTEGER)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const struct {
    std::string file;
    std::string cause;
  } cases[] = {
      {s.file("absent.sqlite3"), "no such HYDAT file"},
      {s.folder(), "a folder, not a HYDAT file"},
      {s.write("text.sqlite3", "STATION_NUMBER,YEAR\n08MF005,1990\n"), "not an SQLite database"},
      {no_table, "no table DLY_FLOWS"},
      {s.file("no_stations.sqlite3"), "no table STATIONS"},
      {s.file("no_flow17.sqlite3"), "table DLY_FLOWS has no column FLOW17"},
  };
  for (const auto& c : cases) {
    const std::string page = s.write("page.html", "earlier report");
    const auto r = report_of({table, "--hydat", c.file, "-o", page});
    EXPECT_EQ(r.status, report::status_bad_table) << c.file;
    EXPECT_NE(r.err.find(c.file + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
    EXPECT_EQ(read_bytes(page), "earlier report");
    EXPECT_EQ(report_of({table, "--hydat", c.file, "--text"}).out, "");
  }
}

TEST(HydatReading, FileIsLeftAsItWas) {
  scratch s;
  const std::string copy = s.write("Hydat.sqlite3", read_bytes(tinyhydat()));
  const auto before = std::filesystem::last_write_time(copy);
  const std::string table = test_support::test_file("report/inputs/hand_written.tb0").string();
  const auto r = report_of({table, "--hydat", copy, "-o", s.file("page.html")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_bytes(copy), read_bytes(tinyhydat()));
  EXPECT_EQ(std::filesystem::last_write_time(copy), before);
  // Nothing beside it (no journal), only the page.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(s.path()),
                          std::filesystem::directory_iterator()),
            2);
}

// A HYDAT file for the class of a table ending in March 2024: 01AA001 with
// 20 years (2000-2019) of 11 March (all under ice), 14 March (10..29, half
// of them under ice) and 15 March (100..119, 9 of 20 under ice), regulated
// since 1952: 14 March's 7 days (11-17 March) are in its ice season, 15
// March's (12-18 March, 19 of 40 flows) are not. 01AA002 the same without
// 2000 and without 11 March (19 years, under half). 01AA003 listed without
// a daily flow; 01AA004 nowhere. 01AA001's record reaches back to a November
// 1985 row; a January 2021 row without a valid flow and a 30 February 1984
// are not part of it.
std::string march_hydat(scratch& s) {
  const std::string file = s.file("march.sqlite3");
  small_hydat h(file);
  h.exec(
      "INSERT INTO STATIONS VALUES ('01AA001', 'ICY RIVER', 250), ('01AA002', 'YOUNG CREEK', 40),"
      " ('01AA003', 'LEVELS ONLY LAKE', NULL)");
  h.exec(
      "CREATE TABLE STN_REGULATION (STATION_NUMBER TEXT, YEAR_FROM INTEGER, YEAR_TO INTEGER, "
      "REGULATED INTEGER)");
  h.exec(
      "INSERT INTO STN_REGULATION VALUES ('01AA001', 1952, NULL, 1), ('01AA002', NULL, NULL, 0)");
  for (int k = 0; k < 20; ++k) {
    std::vector<std::string> v(15, "NULL");
    v[13] = std::to_string(10 + k);
    v[14] = std::to_string(100 + k);
    std::string symbols(15, ' ');
    symbols[13] = k < 10 ? 'B' : 'E';
    symbols[14] = k < 9 ? 'B' : ' ';
    if (k > 0) h.month("01AA002", 2000 + k, 3, v, symbols);
    v[10] = "1";
    symbols[10] = 'B';
    h.month("01AA001", 2000 + k, 3, v, symbols);
  }
  h.month("01AA001", 1985, 11, {"NULL", "NULL", "NULL", "NULL", "3"});
  h.month("01AA001", 2021, 1, {"-5", "NULL"});
  std::vector<std::string> feb30(30, "NULL");
  feb30[29] = "7";
  h.month("01AA001", 1984, 2, feb30);
  return file;
}

// Hourly lines from 14 (or another day of) March 2024 00:00, every value 50.
std::string march_table(scratch& s, int lines, int first_day = 14) {
  std::string t =
      ":FileType tb0 ASCII EnSim 1.0\n:Name ClassDay\n:Projection LATLONG\n"
      ":StartDate 2024/03/" +
      std::to_string(first_day) +
      " 00:00:00\n:DeltaT 1\n:ColumnMetaData\n"
      ":ColumnName 01AA001 01AA002 01AA003 01AA004\n:ColumnLocationX -120 -120 -119 -118\n"
      ":ColumnLocationY 50 50 51 52\n:EndColumnMetaData\n:EndHeader\n";
  for (int k = 0; k < lines; ++k) t += "50.0 50.0 50.0 50.0\n";
  return s.write("march" + std::to_string(first_day) + "_" + std::to_string(lines) + ".tb0", t);
}

// The --text line of a station.
std::string text_line(const std::string& out, const std::string& station) {
  const std::size_t at = out.find("\n" + station + " ");
  if (at == std::string::npos) return "(no line for " + station + ")";
  return out.substr(at + 1, out.find('\n', at + 1) - at - 1);
}

TEST(HydatClassDay, TheDayOfMostOfTheWindowYearsAndIce) {
  scratch s;
  const std::string hydat = march_hydat(s);
  // Last line 06:00 on 15 March: 18 of the 24 hours are on 14 March, whose
  // range is 10..29 and whose values are half under ice. 18:00: 15 March.
  const struct {
    int lines;
    std::vector<std::string> extra;
    std::string station, cls, years;
    int first_day = 14;
  } cases[] = {
      {31, {}, "01AA001", "record high, ice season", "20"},
      // Six lines of 15 March: the class is set against 14 March, which the
      // chart window does not hold.
      {6, {}, "01AA001", "record high, ice season", "20", 15},
      {43, {}, "01AA001", "record low", "20"},
      {31, {}, "01AA002", "short record (19 years)", "19"},
      // 17 of the 38 flows of its 7 days under ice: under half.
      {31, {"--min-years", "19"}, "01AA002", "record high", "19"},
      {43, {"--min-years", "19"}, "01AA002", "record low", "19"},
      {31, {}, "01AA003", "no flows in HYDAT", "-"},
      {31, {}, "01AA004", "not in HYDAT", "-"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {march_table(s, c.lines, c.first_day), "--hydat", hydat,
                                     "--text"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = report_of(args);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string line = text_line(r.out, c.station);
    SCOPED_TRACE(line);
    EXPECT_NE(line.find("  " + c.cls + " "), std::string::npos) << c.lines;
    EXPECT_NE(line.find(" " + c.years + "  "), std::string::npos);
    EXPECT_EQ(r.out.find("ice season: at least half") != std::string::npos,
              c.cls.find("ice") != std::string::npos || c.lines != 43)
        << "the note names the mark when a station carries it";
  }
  const auto r = report_of({march_table(s, 43), "--hydat", hydat, "--text"});
  EXPECT_NE(r.out.find("against HYDAT's 15 March"), std::string::npos) << r.out;
  EXPECT_NE(text_line(r.out, "01AA001").find("1985-2019  since 1952"), std::string::npos)
      << "the years of the record and the regulation";
  EXPECT_NE(text_line(r.out, "01AA002").find("2001-2019  natural"), std::string::npos);
}

TEST(HydatClassDay, MinYearsOnTheCommandLine) {
  scratch s;
  const std::string hydat = march_hydat(s), table = march_table(s, 31);
  for (const char* bad : {"4", "0", "-20", "twenty", "20x", ""}) {
    const auto r = report_of({table, "--hydat", hydat, "--text", "--min-years", bad});
    EXPECT_EQ(r.status, report::status_usage) << bad;
    EXPECT_NE(r.err.find("--min-years takes a whole number of years from 5"), std::string::npos)
        << r.err;
  }
  EXPECT_EQ(report_of({table, "--hydat", hydat, "--text", "--min-years", "5"}).status, 0);
  EXPECT_EQ(report_of({table, "--text", "--min-years", "25"}).status, report::status_usage)
      << "without --hydat there are no statistics to ask years of";
}

TEST(HydatClassDay, PageShowsYearsIceRegulationAndScaleSwitch) {
  scratch s;
  const std::string page = s.file("page.html");
  ASSERT_EQ(report_of({march_table(s, 31), "--hydat", march_hydat(s), "-o", page}).status, 0);
  std::string html = read_bytes(page);
  std::erase(html, '\r');
  // The chart's heading says what the ice mark means; the table's note too.
  const std::size_t chart = html.find("id=\"chart-0\"");
  ASSERT_NE(chart, std::string::npos);
  const std::string heading = html.substr(chart, html.find("</h3>", chart) - chart);
  EXPECT_NE(heading.find("regulated since 1952"), std::string::npos) << heading;
  EXPECT_NE(heading.find("record high</span><span class=\"ice\""), std::string::npos) << heading;
  EXPECT_NE(heading.find("the real-time flow may be affected by ice and is less comparable with "
                         "the record"),
            std::string::npos);
  EXPECT_NE(html.find("<strong>Ice season</strong>"), std::string::npos);
  EXPECT_NE(html.find("ICY RIVER <span class=\"about\">daily flows <span "
                      "class=\"years\">1985-2019</span>, regulated since 1952</span>"),
            std::string::npos);
  EXPECT_NE(html.find("no flows in HYDAT</span>"), std::string::npos);
  EXPECT_NE(html.find("id=\"scale-switch\""), std::string::npos);
  // Each row has a cell under every heading.
  const std::size_t thead = html.find("<thead>"), row = html.find("<tr id=\"row-0\"");
  const auto count = [&](const std::string& what, std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t at = html.find(what, from); at < to; at = html.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("<th>", thead, html.find("</thead>")),
            count("<td", row, html.find("</tr>", row)));
  EXPECT_NE(html.find("\"classText\":[\"record high, ice season\",\"short record (19 years)\","
                      "\"no flows in HYDAT\",\"not in HYDAT\"]"),
            std::string::npos);
  // Without STN_REGULATION the file is read all the same, without the words.
  {
    sqlite3* db = nullptr;
    sqlite3_open(s.file("march.sqlite3").c_str(), &db);
    sqlite3_exec(db, "DROP TABLE STN_REGULATION", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  ASSERT_EQ(report_of({march_table(s, 31), "--hydat", s.file("march.sqlite3"), "-o", page}).status,
            0);
  html = read_bytes(page);
  EXPECT_EQ(html.find("regulated since"), std::string::npos);
  EXPECT_NE(html.find("record high</span>"), std::string::npos);
}

TEST(HydatPage, HeadingClassColumnMapAndBands) {
  scratch s;
  // 08HA001 .. 08HD004 are not in the extract: every station is "not in HYDAT".
  const std::string table = test_support::test_file("report/inputs/hand_written.tb0").string();
  const std::string page = s.file("page.html");
  ASSERT_EQ(report_of({table, "--hydat", tinyhydat(), "-o", page}).status, 0);
  std::string html = read_bytes(page);
  std::erase(html, '\r');
  EXPECT_NE(html.find("tinyhydat.sqlite3, version of 2022-07-21</dd>"), std::string::npos);
  EXPECT_NE(html.find("<canvas id=\"station-map\">"), std::string::npos);
  EXPECT_NE(html.find("\"classes\":[\"not-in-hydat\",\"not-in-hydat\",\"not-in-hydat\","
                      "\"not-in-hydat\"]"),
            std::string::npos);
  EXPECT_NE(html.find("\"bands\":[\n[null,null],\n"), std::string::npos);
  // Without --hydat: the map, but no class and no bands.
  ASSERT_EQ(report_of({table, "-o", page}).status, 0);
  html = read_bytes(page);
  EXPECT_NE(html.find("<canvas id=\"station-map\">"), std::string::npos);
  EXPECT_NE(html.find("\"stale\":[0,0,1,1]"), std::string::npos);
  EXPECT_EQ(html.find("\"classes\""), std::string::npos);
  EXPECT_EQ(html.find("\"bands\""), std::string::npos);
  EXPECT_EQ(html.find("<dt>HYDAT"), std::string::npos);
}

}  // namespace
