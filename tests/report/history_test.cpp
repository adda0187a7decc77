// How the report reads a station's history beyond the day's statistics: the
// ice season's 7-day window, how far from normal a flow stands, the floods
// of record, and the words for a station or a day without flows.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "condition.h"
#include "ice_season.h"
#include "numbers.h"
#include "peaks.h"
#include "report_of.h"
#include "small_hydat.h"
#include "standing.h"
#include "test_support.h"

namespace {

using report::calendar_index;
using scratch = test_support::scratch_dir;
using test_support::report_of;
using test_support::small_hydat;

// Counts of flows and ice per day of the 365-day year, one flow a day, the
// days listed under ice.
report::ice_counts under_ice(const std::vector<int>& ice_days, int flows_a_day = 1) {
  report::ice_counts n;
  n.flows.fill(flows_a_day);
  for (int c : ice_days) n.ice[static_cast<std::size_t>(report::day_of_365(c))] = flows_a_day;
  return n;
}

TEST(IceSeason, SevenDaysCentredOnTheDayAcrossTheYearsEnd) {
  const int dec29 = calendar_index(12, 29), dec30 = calendar_index(12, 30),
            dec31 = calendar_index(12, 31), jan1 = calendar_index(1, 1);
  const report::ice_counts turn = under_ice({dec29, dec30, dec31, jan1});
  const report::ice_counts leap = under_ice(
      {calendar_index(2, 25), calendar_index(2, 26), calendar_index(2, 27), report::feb28});
  // 2 January: under ice 3 and 2 days before it and 2 and 3 days after.
  const report::ice_counts edges =
      under_ice({dec30, dec31, calendar_index(1, 4), calendar_index(1, 5)});
  report::ice_counts half;  // 14 flows in 1 January's window, 7 under ice
  half.flows[0] = half.flows[1] = 7;
  half.ice[0] = 7;
  report::ice_counts under_half = half;
  under_half.ice[0] = 6;
  const struct {
    const char* what;
    const report::ice_counts& counts;
    int calendar;
    bool season;
  } cases[] = {
      {"1 January: 29 December .. 4 January, 4 of 7", turn, jan1, true},
      {"2 January: 30 December .. 5 January, 3 of 7", turn, calendar_index(1, 2), false},
      {"30 December: 27 December .. 2 January, 4 of 7", turn, dec30, true},
      {"28 December: 25 .. 31 December, 3 of 7", turn, calendar_index(12, 28), false},
      {"28 February: 25 February .. 3 March, 4 of 7", leap, report::feb28, true},
      {"29 February takes 28 February's window", leap, report::feb29, true},
      {"1 March: 26 February .. 4 March, 3 of 7", leap, calendar_index(3, 1), false},
      {"2 January: the 4 days at the window's edges", edges, calendar_index(1, 2), true},
      {"3 January: 31 December .. 6 January, 3 of 7", edges, calendar_index(1, 3), false},
      {"exactly half is in the season", half, jan1, true},
      {"one flow short of half", under_half, jan1, false},
      {"no flows at all", report::ice_counts{}, jan1, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(report::in_ice_season(c.counts, c.calendar), c.season) << c.what;
}

// Through the pass over DLY_FLOWS: the rows of the months around the days
// asked for are read for their symbols, and 29 February's flows count where
// 28 February's do. One station, December 1999 to March 2000:
//   29-31 December and 1 January under ice, 2-4 January not;
//   28 and 29 February 2000 under ice, 1 and 2 March under ice, 3-6 March not.
TEST(IceSeason, ReadFromTheRowsAroundTheDays) {
  scratch s;
  const std::string file = s.file("ice.sqlite3");
  {
    small_hydat h(file);
    h.exec("INSERT INTO STATIONS VALUES ('01AA001', 'ICE CREEK', 10)");
    std::vector<std::string> dec(31, "NULL"), jan(4, "1"), feb(29, "NULL"), mar(6, "1");
    dec[28] = dec[29] = dec[30] = "1";
    feb[27] = feb[28] = "1";
    h.month("01AA001", 1999, 12, dec, std::string(28, ' ') + "BBB");
    h.month("01AA001", 2000, 1, jan, "B   ");
    h.month("01AA001", 2000, 2, feb, std::string(27, ' ') + "BB");
    h.month("01AA001", 2000, 3, mar, "BB    ");
  }
  const struct {
    int calendar;
    bool season;
    const char* why;
  } cases[] = {
      {calendar_index(1, 1), true, "4 of 7, three of them in December's row"},
      {calendar_index(1, 3), false, "2 of 5"},
      {calendar_index(3, 3), true, "4 of 8 with 29 February counted at 28 February: half"},
      {report::feb29, true, "28 February's window: 4 of 5"},
      {calendar_index(3, 5), false, "2 March .. 8 March: 1 of 5"},
  };
  for (const auto& c : cases) {
    std::array<bool, report::calendar_days> wanted{};
    wanted[static_cast<std::size_t>(c.calendar)] = true;  // one day: only its months' rows
    const auto h = report::load_hydat(file, {"01AA001"}, wanted, c.calendar, 1);
    EXPECT_EQ(h.stations[0].ice_season[static_cast<std::size_t>(c.calendar)], c.season)
        << report::calendar_text(c.calendar) << ": " << c.why;
  }
}

TEST(Standing, PercentileAndPercentOfMedian) {
  // 1..10: min 1, P10 1.9, P25 3.25, median 5.5, P75 7.75, P90 9.1, max 10.
  std::vector<double> ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const report::day_statistics d = *report::statistics_of(ten, 10, 10);
  const std::vector<float> sorted(ten.begin(), ten.end());
  using report::record_side;
  const struct {
    double value;
    record_side side;
    int percentile;
    int of_median;
  } cases[] = {
      {0.5, record_side::below, 0, 9},     {1, record_side::within, 0, 18},
      {1.9, record_side::within, 10, 35},  {2, record_side::within, 11, 36},
      {3.25, record_side::within, 25, 59}, {4, record_side::within, 33, 73},
      {5.5, record_side::within, 50, 100}, {7.75, record_side::within, 75, 141},
      {9.1, record_side::within, 90, 165}, {10, record_side::within, 100, 182},
      {12, record_side::above, 0, 218},
  };
  for (const auto& c : cases) {
    const report::standing st = report::standing_of(c.value, sorted, d);
    EXPECT_EQ(st.side, c.side) << c.value;
    if (c.side == record_side::within) {
      EXPECT_EQ(st.percentile, c.percentile) << c.value;
    }
    EXPECT_EQ(st.percent_of_median, c.of_median) << c.value;
  }
  EXPECT_DOUBLE_EQ(report::standing_of(12, sorted, d).of_record, 1.2);
  EXPECT_DOUBLE_EQ(report::standing_of(0.5, sorted, d).of_record, 0.5);
  // A run of equal flows: the middle of the span of p where the quantile is the flow.
  EXPECT_DOUBLE_EQ(*report::percentile_of(2, {1, 2, 2, 2, 3}), 50);
  EXPECT_FALSE(report::percentile_of(3.5, {1, 2, 3}));
  // A class edge is never crossed: a flow just under P25 is below, at most 25.
  EXPECT_LE(report::standing_of(3.2499, sorted, d).percentile, 25);
  std::vector<double> zeros(20, 0.0);
  zeros.back() = 1;
  const report::day_statistics z = *report::statistics_of(zeros, 20);
  EXPECT_FALSE(report::standing_of(0, std::vector<float>(19, 0.0f), z).percent_of_median)
      << "no percent of a median of 0";
}

TEST(FloodsOfRecord, MedianAndHighestOfTheAnnualPeaks) {
  const struct {
    std::vector<std::pair<int, double>> peaks;
    int min_years;
    std::optional<double> median;
    double highest;
    int year;
  } cases[] = {
      {{{1990, 5000}, {1972, 13000}, {1950, 8000}}, 3, 8000, 13000, 1972},
      {{{1990, 1}, {1991, 2}, {1992, 3}, {1993, 4}}, 3, 2.5, 4, 1993},
      // A year given twice counts once, with its higher peak.
      {{{1972, 13000}, {1950, 8000}, {1972, 9000}, {1990, 5000}}, 3, 8000, 13000, 1972},
      // The highest reached twice: the first year it was.
      {{{2001, 70}, {1995, 70}, {2010, 10}}, 3, 70, 70, 1995},
      {{{1990, 5000}, {1972, 13000}}, 3, std::nullopt, 13000, 1972},
  };
  for (const auto& c : cases) {
    const report::flood_record f = report::floods_of(c.peaks, c.min_years);
    EXPECT_EQ(f.median, c.median);
    EXPECT_EQ(f.highest, c.highest);
    EXPECT_EQ(f.highest_year, c.year);
  }
}

TEST(Numbers, ThreeSignificantFiguresThousandsGrouped) {
  const std::pair<double, const char*> cases[] = {
      {0.70812, "0.708"},  {17.49, "17.5"},         {620.4, "620"},
      {6289.647, "6,290"}, {217000, "217,000"},     {999.6, "1,000"},
      {9.996, "10.0"},     {0.0001234, "0.000123"}, {0, "0"},
      {13000, "13,000"},   {1234567.0, "1,230,000"}};
  for (const auto& [v, text] : cases) EXPECT_EQ(report::three_figures(v), text) << v;
  EXPECT_EQ(report::grouped("9417.146"), "9,417.146");
  EXPECT_EQ(report::grouped("-1234.5"), "-1,234.5");
  EXPECT_EQ(report::grouped("999.999"), "999.999");
}

// The --text line of a station, its cells split where two blanks or more
// stand between them, by column head.
std::map<std::string, std::string> text_cells(const std::string& out, const std::string& station) {
  const std::regex apart(" {2,}");
  auto split = [&](const std::string& line) {
    std::vector<std::string> cells;
    std::copy(std::sregex_token_iterator(line.begin(), line.end(), apart, -1),
              std::sregex_token_iterator(), std::back_inserter(cells));
    return cells;
  };
  std::istringstream in(out);
  std::string line, head;
  std::map<std::string, std::string> cells;
  while (std::getline(in, line)) {
    if (line.starts_with("station ")) head = line;
    if (!head.empty() && line.starts_with(station + " ")) {
      const auto heads = split(head), values = split(line);
      for (std::size_t k = 0; k < heads.size() && k < values.size(); ++k)
        cells[heads[k]] = values[k];
    }
  }
  return cells;
}

// What the real extract holds beyond the day's statistics, in --text: the
// floods of record of 08MF005 and 05AA008, a ditch without flows in June,
// a reservoir of levels only. A file without ANNUAL_INSTANT_PEAKS or
// STN_DATA_RANGE is read all the same (levels then from DLY_LEVELS).
TEST(HydatWords, FloodsNoFlowsOnTheDayAndLevelsOnly) {
  scratch s;
  const std::string table = test_support::test_file("report/inputs/hydat_stations.tb0").string();
  const std::string extract = test_support::test_file("report/inputs/tinyhydat.sqlite3").string();
  const std::string bare = s.write("bare.sqlite3", test_support::read_bytes(extract));
  {
    sqlite3* db = nullptr;
    sqlite3_open(bare.c_str(), &db);
    sqlite3_exec(db, "DROP TABLE ANNUAL_INSTANT_PEAKS; DROP TABLE STN_DATA_RANGE", nullptr, nullptr,
                 nullptr);
    sqlite3_close(db);
  }
  const struct {
    std::string file, station, head, cell;
  } cases[] = {
      {extract, "08MF005", "median peak", "8,480"},
      {extract, "08MF005", "highest peak", "13,000 (1972)"},
      {extract, "05AA008", "median peak", "31.5"},
      {extract, "05AA008", "highest peak", "135 (1995)"},
      {extract, "05HD008", "class", "no flows on this day"},
      {extract, "05HD008", "years", "0"},
      {extract, "08NE102", "class", "levels only in HYDAT"},
      {bare, "08MF005", "median peak", "-"},
      {bare, "08MF005", "highest peak", "-"},
      {bare, "08MF005", "class", "above"},
      {bare, "08NE102", "class", "levels only in HYDAT"},
  };
  for (const auto& c : cases) {
    const auto r = report_of({table, "--hydat", c.file, "--text"});
    ASSERT_EQ(r.status, 3) << r.err;  // two stale stations
    EXPECT_EQ(text_cells(r.out, c.station)[c.head], c.cell)
        << c.station << ", " << c.head << (c.file == bare ? " (bare file)" : "") << "\n"
        << r.out;
  }
}

}  // namespace

namespace {

// 08MF005, the Fraser at Hope, is regulated since 1952 without end: 40 of
// its 89 years of 20 June lie before. --since-regulation sets it against
// the 49 from 1952 on; 05AA008 (natural) is left as it is.
TEST(HydatRegulation, SinceRegulationCountsTheYearsFromItsStart) {
  scratch s;
  const std::string table = test_support::test_file("report/inputs/hydat_stations.tb0").string();
  const std::string extract = test_support::test_file("report/inputs/tinyhydat.sqlite3").string();
  const auto all = report_of({table, "--hydat", extract, "--text"});
  const auto since = report_of({table, "--hydat", extract, "--text", "--since-regulation"});
  EXPECT_EQ(text_cells(all.out, "08MF005")["years"], "89");
  EXPECT_EQ(text_cells(since.out, "08MF005")["years"], "49");
  EXPECT_NE(text_cells(all.out, "08MF005")["percentile"],
            text_cells(since.out, "08MF005")["percentile"]);
  EXPECT_EQ(text_cells(since.out, "08MF005")["record"], "1912-2000") << "the record stays whole";
  EXPECT_EQ(text_cells(all.out, "05AA008"), text_cells(since.out, "05AA008"));
  EXPECT_NE(since.out.find("regulated stations from the first year of their regulation on"),
            std::string::npos);
  const std::string page = s.file("page.html");
  ASSERT_EQ(report_of({table, "--hydat", extract, "-o", page}).status, 0);
  EXPECT_NE(test_support::read_bytes(page).find(
                "40 of the 89 years of 20 June lie before its regulation began (1952)"),
            std::string::npos);
  ASSERT_EQ(report_of({table, "--hydat", extract, "-o", page, "--since-regulation"}).status, 0);
  EXPECT_EQ(test_support::read_bytes(page).find("lie before its regulation"), std::string::npos);
  EXPECT_EQ(report_of({table, "--text", "--since-regulation"}).status, report::status_usage);
}

}  // namespace
