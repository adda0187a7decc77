// Every limit of the data model at exactly the limit and one past it: the
// first is accepted and used to its last entry, the second refused with its
// message. Nothing is ever written or read outside a table (the tables check
// their indexes, and the sanitizer build checks the rest).
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "EF_Module.h"
#include "driver.h"
#include "read_tb0.h"
#include "workdir.h"

namespace hardening {
namespace {

namespace fs = std::filesystem;

// A text and a number (GCC 12 warns wrongly about "literal" + std::to_string(n)).
std::string cat(std::string_view text, long n) {
  std::string s(text);
  s += std::to_string(n);
  return s;
}

// The default initialiser of old runs before the constructor body, so it holds the directory that
// was current before the change. The destructor goes back there even when a step leaves by an
// exception.
struct in_dir {
  fs::path old = fs::current_path();
  explicit in_dir(const fs::path& p) { fs::current_path(p); }
  ~in_dir() { fs::current_path(old); }
};

// A converter state in a working directory, for driving single steps.
struct step_harness {
  // The order of the members matters: io is built from out and in, and d from io and *a, so those
  // must exist first and, as members are destroyed in reverse, outlive what was built from them.
  e2e::workdir w;
  std::ostringstream out;
  std::istringstream in;
  rt::context io{out, in};
  std::unique_ptr<tarnbeck::area_tarnbeck> a = std::make_unique<tarnbeck::area_tarnbeck>();
  rillex::driver d{io, *a};

  // Runs a step in the working directory; returns the stop message, or "" when it returned.
  template <typename F>
  std::string run(F&& step) {
    // Relative file names in a step resolve inside the work directory, and the old directory is
    // back before the caller sees the result. Only rt::stop_signal is turned into text; another
    // exception passes through to the test framework.
    in_dir here(w.work());
    try {
      step();
    } catch (const rt::stop_signal& s) {
      return s.message;
    }
    return "";
  }

  // Writes the list that read_stations is then given. For n = 2 it holds "1.0 2.0 S1" and "2.0 2.0
  // S2", so a station's name tells its place in the list.
  void stations(int n) {
    std::string list;
    for (int i = 1; i <= n; ++i) list += std::to_string(i) + ".0 2.0 S" + std::to_string(i) + "\n";
    w.file("flow_station_list.xyz", list);
  }
};

// Builds a table whose cells name their own place: row 8784, column 1 reads 8784.1. This works up
// to nine columns, since column 10 would read as .10, the same number as column 1. delta_t goes
// into the header only, so the table covers rows * delta_t hours.
std::string table_text(int rows, int delta_t, int columns) {
  std::string s =
      cat(":FileType tb0 ASCII EnSim 1.0\n:DeltaT ", delta_t) + "\n:ColumnMetaData\n:ColumnName";
  for (int c = 1; c <= columns; ++c) s += cat(" S", c);
  s += "\n:ColumnLocationX";
  for (int c = 1; c <= columns; ++c) s += " 1.0";
  s += "\n:ColumnLocationY";
  for (int c = 1; c <= columns; ++c) s += " 2.0";
  s += "\n:EndColumnMetaData\n:EndHeader\n";
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) s += cat(" ", r) + cat(".", c);
    s += "\n";
  }
  return s;
}

TEST(Limits, Stations1899AreAcceptedAnd1900Refused) {
  for (int n : {1899, 1900}) {
    SCOPED_TRACE(n);
    step_harness h;
    h.stations(n);
    const std::string stop = h.run([&] { h.d.read_stations(); });
    if (n == 1899) {
      EXPECT_EQ(stop, "");
      EXPECT_EQ(h.a->nsta, 1899);
      EXPECT_EQ(h.a->idsta(1899), "S1899");
      EXPECT_EQ(h.a->fln12(120, 1999), "");  // the last download name of the last station exists
    } else {
      EXPECT_EQ(stop,
                "Program aborted in Rillex: flow_station_list.xyz lists too many stations (at most "
                "1899)");
    }
  }
}

TEST(Limits, DownloadSets120AreAcceptedAnd121Refused) {
  struct set_case {
    int entries;
    bool current_year;  // in March: today's set and two month starts are added
    // Expected total: the configured entries, plus three in the current year, so 117 + 3 = 120
    // fits and 118 + 3 = 121 does not.
    int sets;
  } cases[] = {{120, false, 120}, {121, false, 121}, {117, true, 120}, {118, true, 121}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.entries) + (c.current_year ? " entries, current year" : ""));
    step_harness h;
    h.stations(1);
    std::string cfg = "Projection X\nDeltaT 1\n:outputFile strfw\\t.tb0\n";
    for (int j = 1; j <= c.entries; ++j) cfg += cat("..\\..\\d", j) + "\\20240101\\AB_\n";
    h.w.file("2024_flows.cfg", cfg);
    h.d.cfgfile = "2024_flows.cfg";
    h.a->year_key = 2024;
    // A start year equal to year_key makes 2024 the current year. The month and day below are set
    // in both kinds of case, so this line alone tells them apart.
    h.d.start_year = c.current_year ? 2024 : 2026;
    h.a->month_now = 3;
    h.a->cday = "20240315";
    // The steps build on each other through the shared state, and a stop in one skips the rest.
    const std::string stop = h.run([&] {
      h.d.read_stations();
      h.d.read_configuration();
      h.d.merge_earlier_table();
      h.d.name_downloads();
    });
    if (c.sets <= 120) {
      EXPECT_EQ(stop, "");
      EXPECT_EQ(h.a->nsets, 120);
      // The second index is the station number plus 100: station 1 is at 101 here, as station 1899
      // is at 1999 in the station test.
      EXPECT_NE(h.a->fln12(120, 101), "");
    } else {
      EXPECT_EQ(stop,
                "Program aborted in Rillex: 2024_flows.cfg gives too many download sets (121) "
                "(at most 120)");
    }
  }
}

TEST(Limits, AnEarlierTableOf8784HoursIsMergedAndOneOf8785Refused) {
  for (int rows : {8784, 8785}) {
    SCOPED_TRACE(rows);
    step_harness h;
    h.a->create_tables(1);
    h.a->nsta = 1;
    h.a->fln(999) = "earlier.tb0";
    h.w.file("earlier.tb0", table_text(rows, 1, 1));
    // With the rows starting as missing, the 8784.1 expected at row 8784 - 4 = 8780 has to come
    // from the merge.
    for (int k = 1; k <= tarnbeck::hour_rows; ++k) h.a->outarray_temp(k, 1) = tarnbeck::missing;
    const std::string stop = h.run([&] { h.d.merge_earlier_table(); });
    if (rows == 8784) {
      EXPECT_EQ(stop, "");
      EXPECT_TRUE(h.a->found_output);
      // Data line k stands for hour k - 4 (the table is shifted to Universal Time).
      EXPECT_FLOAT_EQ(h.a->outarray_temp(8784 - 4, 1), 8784.1f);
      EXPECT_TRUE(h.a->data_flag(8784 - 4, 1));
    } else {
      EXPECT_EQ(stop,
                "Program aborted in Rillex: the earlier table earlier.tb0 holds 8785 hours, "
                "more than the 8784 hours of a year");
    }
  }
}

TEST(Limits, TheReaderFillsAll9999RowsAndRefusesATableThatCoversMore) {
  struct rows_case {
    int lines, delta_t;
    // What counts is lines times delta_t: 3333 * 3 = 9999 hours just fit, while 3334 * 3 = 10002
    // do not.
    bool fits;
  } cases[] = {{9999, 1, true}, {10000, 1, false}, {3333, 3, true}, {3334, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.lines) + " lines of " + std::to_string(c.delta_t) + " hours");
    step_harness h;
    h.a->create_tables(2);
    h.a->fln(999) = "t.tb0";
    h.w.file("t.tb0", table_text(c.lines, c.delta_t, 2));
    const std::string stop = h.run([&] { tarnbeck::read_tb0(h.io, *h.a, 999, 999); });
    if (c.fits) {
      EXPECT_EQ(stop, "");
      EXPECT_EQ(h.a->tb0_rows, 9999);
      EXPECT_FLOAT_EQ(h.a->inarray(9999, 2), static_cast<float>(c.lines) + 0.2f);
    } else {
      // The stop message is a general one; the reason, with the hours covered, goes to the output
      // stream, so both are checked.
      EXPECT_EQ(stop, " Stopped in read_flow_ef");
      EXPECT_NE(h.out.str().find("its data lines cover"), std::string::npos) << h.out.str();
      EXPECT_NE(h.out.str().find(std::to_string(c.lines * c.delta_t) + " hours, but only"),
                std::string::npos)
          << h.out.str();
    }
  }
}

TEST(Limits, TenFillStationsAreFilledAndElevenRefused) {
  for (int n : {10, 11}) {
    SCOPED_TRACE(n);
    step_harness h;
    // Twelve stations are more than the eleven asked for, so the refusal comes from the limit of
    // 10 and not from a short station list.
    h.a->create_tables(12);
    h.a->nsta = 12;
    h.a->year_key = 2023;
    std::string ids;
    for (int e = 1; e <= n; ++e) {
      ids += cat(" F", e);
      h.a->gname(e) = cat("F", e);
    }
    h.w.file("2023_PCdlyflw.cfg", "fill\nflowfile:   other.txt\ndailyflow:  flows.txt\nn " +
                                      std::to_string(n) + "\nstations" + ids + "\n");
    std::string flows = "datetime\n";
    // 8760 is 365 * 24, the hours of 2023. The lines all carry the same date and time, so a
    // value's row can only follow from its line's position.
    for (int k = 1; k <= 8760; ++k) {
      flows += "2023-01-01 00:00";
      for (int e = 1; e <= n; ++e) {
        char v[16];
        // The whole part tells the station and the fraction the hour: station 10 at hour 8760 is
        // 10.876, station 1 at hour 1 prints as 1.000. Twelve characters and the terminator fit in
        // v.
        std::snprintf(v, sizeof v, "%12.3f", e + k / 10000.0);
        flows += v;
      }
      flows += "\n";
    }
    h.w.file("flows.txt", flows);
    const std::string stop = h.run([&] { h.d.fill_years(); });
    if (n == 10) {
      EXPECT_EQ(stop, "");
      EXPECT_NEAR(h.a->outarray_temp(8760, 10), 10.876f, 1e-3);
      EXPECT_NEAR(h.a->outarray_temp(1, 1), 1.0f, 1e-3);
    } else {
      EXPECT_EQ(stop,
                "Program aborted in Rillex: 2023_PCdlyflw.cfg line 4 lists 11 stations; at "
                "most 10 (10, and no more than the station list has) can be filled");
    }
  }
}

TEST(Limits, AThousandAttributesAreKeptAndTheNextOneRefused) {
  std::ostringstream out;
  std::istringstream in;
  rt::context io(out, in);
  auto p = std::make_unique<tarnbeck::TB0Param>();
  tarnbeck::InitTB0Param(*p);
  for (int i = 1; i <= 1000; ++i) {
    // 14 is the length of ":attributename". The assertion ends the test at the first attribute
    // refused, so the checks below start from a full list.
    ASSERT_EQ(tarnbeck::ParseEnSimParamTB0(io, *p, ":attributename", 14,
                                           std::to_string(i) + " A" + std::to_string(i)),
              1);
  }
  EXPECT_EQ(p->attCount, 1000);
  EXPECT_EQ(p->attList(1000).name, "A1000");
  // The refusal is a return value of -1 with a message on the output, not a stop, and it leaves
  // the count at 1000.
  EXPECT_EQ(tarnbeck::ParseEnSimParamTB0(io, *p, ":attributename", 14, "1001 A1001"), -1);
  EXPECT_EQ(p->attCount, 1000);
  EXPECT_NE(out.str().find("Too many :AttributeName lines: the list holds 1000 attributes"),
            std::string::npos);
}

TEST(Limits, RatingCurvesUpTo999AndOnePerStationAreHeldAndOneMoreRefused) {
  struct curve_case {
    int stations, curves;
    bool held;
  } cases[] = {{1000, 999, true}, {1000, 1000, false}, {5, 5, true}, {5, 6, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.curves) + " curves for " + std::to_string(c.stations) +
                 " stations");
    step_harness h;
    h.a->create_tables(c.stations);
    h.a->nsta = c.stations;
    std::string table = "station c5 c4 c3 c2 c1\n";
    // Curve k is named 05C followed by 1000 + k, so the last one held shows its position: curve
    // 999 is 05C1999.
    for (int k = 1; k <= c.curves; ++k) table += cat("05C", 1000 + k) + " 0 0 0 0 1\n";
    h.w.file("strfw/wsc_data/rating_curve_coefficients.txt", table);
    const std::string stop = h.run([&] {
      h.d.set_up_output_header();
      h.d.read_rating_curves();
    });
    // The smaller bound applies: 1000 stations still allow only 999 curves, and 5 stations allow
    // 5. The refusal message must quote this number.
    const int limit = std::min(c.stations, 999);
    if (c.held) {
      EXPECT_EQ(stop, "");
      EXPECT_EQ(h.a->nrating_curves, c.curves);
      EXPECT_EQ(h.a->sta_id(c.curves), cat("05C", 1000 + c.curves));
    } else {
      EXPECT_EQ(stop,
                cat("Program aborted in rillex: strfw\\wsc_data\\rating_curve_coefficients.txt "
                    "holds more than ",
                    limit) +
                    " rating curves (at most one per station, and at most 999)");
    }
  }
}

}  // namespace
}  // namespace hardening
