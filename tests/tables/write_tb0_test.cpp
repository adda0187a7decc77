// The tb0 writer: the header of every projection against expected files, the
// data lines of every format code, and an earlier table kept whole until the
// new one is complete.
#include "write_tb0.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_support.h"

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using tarnbeck::area_tarnbeck;
using tarnbeck::write_tb0;
using test_support::read_text;
using test_support::test_file;

// Both numbers are 999 but play separate parts: kUnit is the unit opened and closed, kFile the
// index into a.fln. The console line expected in the header test spells out 999, so changing kUnit
// means changing that text too.
constexpr int kUnit = 999;
constexpr int kFile = 999;

// x and y need three values each. x1 and y1 are read only where xy1 is true, so the other cases
// can leave them empty.
struct projection_case {
  const char* golden;
  const char* coordsys;
  const char* coordsys_after;
  std::vector<float> x, y;
  bool xy1;
  std::vector<float> x1, y1;
};

class WriteTb0 : public test_support::in_scratch_dir {
 protected:
  // The base set-up has to come first, because "strfw" is relative and must land in the scratch
  // directory.
  void SetUp() override {
    in_scratch_dir::SetUp();
    // A constant reading keeps any time taken from the context equal on each run, so that it can
    // be compared with stored text.
    io.clock = [] { return rt::clock_reading{2025, 3, 4, 5, 6, 7, 89}; };
    fs::create_directories("strfw");
    // The name carries a backslash while the tests read the table back with a slash, so they also
    // rely on the backslash being taken as a folder separator on every platform.
    a.fln(kFile) = "strfw\\20240101_str.tb0";
    a.create_tables(3);
    a.written_by = "Rillex.exe";
    a.source_file = "ON_nnAAnnn_daily_hydrometric.c";
    a.series_name = "Hourly streamflow";
    a.no_data_value = -999.0f;
    a.unit_conversion = 1.0f;
    a.start_year = 2024;
    a.start_month = 1;
    a.start_day = 1;
    a.start_hour = 0;
    a.delta_t = 1;
    a.ellipsoid_temp = "NAD83";
    a.utm_zone = 17;
    // Names of 7 and 11 characters and units of 3 and 10 put unequal lengths through the header.
    // These arrays count from 0 and the columns from 1, hence k - 1 below.
    const char* names[] = {"02HA003", "02HB029", "02HC0491234"};
    const char* units[] = {"cms", "cubicmeter", "cms"};
    for (int k = 1; k <= 3; ++k) {
      a.gname(k) = names[k - 1];
      a.column_units(k) = units[k - 1];
      a.column_type(k) = "float";
    }
    a.xcount_temp = 3;
  }

  // The lines after ":endHeader", as the data call wrote them.
  std::string data_lines() {
    const std::string all = read_text("strfw/20240101_str.tb0");
    // The marker line is padded to 40 characters, 10 of text and 30 blanks; without the padding
    // the search would fail.
    const std::string mark = ":endHeader" + std::string(30, ' ') + "\n";
    const auto at = all.find(mark);
    EXPECT_NE(at, std::string::npos);
    // If the marker is missing, the whole text is returned so that the caller's comparison shows
    // what was written. ASSERT_NE can't be used above, as it needs a function returning void.
    return at == std::string::npos ? all : all.substr(at + mark.size());
  }

  // Header and data calls, then the close that keeps the table.
  void write_table(int format_code) {
    // The flag 1 asks for the header and 0 for the data lines, in that order on the same unit. The
    // table appears under its own name only with the close.
    write_tb0(io, a, kUnit, kFile, 1, a.xcount_temp, format_code);
    write_tb0(io, a, kUnit, kFile, 0, a.xcount_temp, format_code);
    ASSERT_TRUE(io.units.close(kUnit, true));
  }

  area_tarnbeck a;
};

TEST_F(WriteTb0, HeaderOfEveryProjectionMatchesGoldenFile) {
  const projection_case cases[] = {
      {"header_latlong.tb0",
       "LatLong",
       "LATLONG",
       {-79.12345f, -80.5f, -81.0f},
       {43.65432f, 44.0f, 45.25f},
       true,
       {-79.00005f, 0.5f, -100.25f},
       {43.1f, 44.2f, 45.3f}},
      {"header_utm.tb0",
       "UTM",
       "UTM",
       {612345.67f, 598000.0f, 601234.5f},
       {4812345.5f, 4800000.0f, 4799999.0f},
       false,
       {},
       {}},
      {"header_lambert.tb0",
       "Lambert",
       "Lambert",
       {1234567.4f, -250.6f, 0.4f},
       {-98765.5f, 12.5f, 13.5f},
       true,
       {1234567.4f, -250.6f, 0.4f},
       {-98765.5f, 12.5f, 13.5f}},
      {"header_cartesian.tb0",
       "Cartesian",
       "CARTESIAN",
       {1.005f, 22.25f, -3.5f},
       {0.0f, 100.0f, 2.125f},
       false,
       {},
       {}},
  };
  // All cases share one area and one file name, so each pass has to set whatever the previous one
  // changed, including coordsys_temp, which the writer may rewrite.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.golden);
    a.coordsys_temp = c.coordsys;
    a.xy1_flag = c.xy1;
    a.xsta1.create(3);
    a.ysta1.create(3);
    for (int k = 1; k <= 3; ++k) {
      a.xsta(k) = c.x[k - 1];
      a.ysta(k) = c.y[k - 1];
      if (c.xy1) {
        a.xsta1(k) = c.x1[k - 1];
        a.ysta1(k) = c.y1[k - 1];
      }
    }
    // With no rows the data call adds nothing, so the whole file can be compared with the expected
    // header.
    a.tb0_rows = 0;
    // Emptied on each pass, so that the exact comparison below also shows that the data call and
    // the close print nothing.
    console.str("");
    write_table(14);
    EXPECT_EQ(read_text("strfw/20240101_str.tb0"),
              read_text(test_file(std::string("tables/expected/") + c.golden)));
    // The rewritten name stays for the later tables of the run.
    EXPECT_EQ(a.coordsys_temp.view(), rt::text<10>(c.coordsys_after).view());
    EXPECT_EQ(console.str(), " Opened unit=         999  filename=strfw\\20240101_str.tb0\n");
  }
}

TEST_F(WriteTb0, OtherSpellingsOfTheProjectionAreLeftAlone) {
  // Only the exact names are rewritten; "latlong" gets neither ellipsoid nor
  // degree layout, "LatLongXY" keeps its spelling but counts as lat-long.
  a.coordsys_temp = "latlong";
  // Five decimals tell the two layouts apart: 1.23456 gives 1.23 in the plain layout and 1.2346 in
  // the degree layout, both ending at the same position.
  a.xsta(1) = 1.23456f;
  a.xcount_temp = 1;
  write_tb0(io, a, kUnit, kFile, 1, 1, 14);
  io.units.close(kUnit, true);
  std::string header = read_text("strfw/20240101_str.tb0");
  EXPECT_EQ(a.coordsys_temp, "latlong");
  EXPECT_EQ(header.find(":Ellipsoid"), std::string::npos);
  EXPECT_NE(header.find("   :ColumnLocationX         1.23\n"), std::string::npos);

  a.coordsys_temp = "LatLongXY";
  write_tb0(io, a, kUnit, kFile, 1, 1, 14);
  io.units.close(kUnit, true);
  header = read_text("strfw/20240101_str.tb0");
  EXPECT_EQ(a.coordsys_temp, "LatLongXY");
  EXPECT_NE(header.find(":Ellipsoid          NAD83     \n"), std::string::npos);
  EXPECT_NE(header.find("   :ColumnLocationX       1.2346\n"), std::string::npos);
}

TEST_F(WriteTb0, DataLinesInTheLayoutOfEveryFormatCode) {
  // The expected texts leave out the blank that precedes each value; it is added in the loop.
  // Codes 7, 9, 15 and -1 have no layout of their own and share the exponent form, 12 wide, where
  // a negative number gives up its leading zero to fit.
  struct layout_case {
    int code;
    const char* first;   // 12.3456
    const char* second;  // -3.7
  };
  const layout_case cases[] = {
      {0, "  12.", "  -4."},
      {1, " 12.3", " -3.7"},
      {2, "12.35", "-3.70"},
      {3, "12.346", "-3.700"},
      {4, "12.3456", "-3.7000"},
      {5, "12.34560", "-3.70000"},
      {6, "12.345600", "-3.700000"},
      {8, " 0.123E+02", "-0.370E+01"},
      {10, "       12.", "       -4."},
      {11, "  12.346", "  -3.700"},
      {12, "   12.346", "   -3.700"},
      {13, "   12.346", "   -3.700"},
      {14, "     12.346", "     -3.700"},
      {7, "0.123456E+02", "-.370000E+01"},
      {9, "0.123456E+02", "-.370000E+01"},
      {15, "0.123456E+02", "-.370000E+01"},
      {-1, "0.123456E+02", "-.370000E+01"},
  };
  a.coordsys_temp = "UTM";
  a.xcount_temp = 2;
  a.tb0_rows = 2;
  // Indices are row, then column. The second row swaps the values, so each layout is checked with
  // both signs in both positions.
  a.outarray(1, 1) = 12.3456f;
  a.outarray(1, 2) = -3.7f;
  a.outarray(2, 1) = -3.7f;
  a.outarray(2, 2) = 12.3456f;
  const std::string lead(20, ' ');
  for (const auto& c : cases) {
    SCOPED_TRACE("format code " + std::to_string(c.code));
    write_table(c.code);
    const std::string first = std::string(" ") + c.first, second = std::string(" ") + c.second;
    EXPECT_EQ(data_lines(), lead + first + second + "\n" + lead + second + first + "\n");
  }
}

TEST_F(WriteTb0, MissingValuesAndValuesTooWideForTheirField) {
  a.coordsys_temp = "UTM";
  a.xcount_temp = 2;
  a.tb0_rows = 1;
  // The missing value gets no special text; it is formatted like any other number, so whether it
  // fits depends on the code. Code 14 has 11 places, code 1 has 5 and needs 6 for -999.0, and code
  // 0 fits "-999." exactly. A value that doesn't fit fills its field with asterisks.
  a.outarray(1, 1) = -999.0f;
  a.outarray(1, 2) = 123456789.0f;
  const std::string lead(20, ' ');
  write_table(14);
  EXPECT_EQ(data_lines(), lead + "    -999.000 ***********\n");
  write_table(1);
  EXPECT_EQ(data_lines(), lead + " ***** *****\n");
  write_table(0);
  EXPECT_EQ(data_lines(), lead + " -999. *****\n");
}

TEST_F(WriteTb0, RowCountsAtTheirLimits) {
  a.coordsys_temp = "UTM";
  // No rows: the file holds the header alone.
  a.tb0_rows = 0;
  write_table(14);
  EXPECT_EQ(data_lines(), "");

  // One column: one value per line, as wide as with several columns.
  a.xcount_temp = 1;
  a.tb0_rows = 3;
  // Quarters are exact in binary, so the expected decimals don't depend on rounding.
  for (int r = 1; r <= 3; ++r) a.outarray(r, 1) = static_cast<float>(r) / 4;
  write_table(12);
  const std::string lead(20, ' ');
  EXPECT_EQ(data_lines(), lead + "     0.250\n" + lead + "     0.500\n" + lead + "     0.750\n");

  // The last of the prepared hourly rows is written.
  a.tb0_rows = tarnbeck::hour_rows;
  a.outarray(tarnbeck::hour_rows, 1) = 7.0f;
  write_table(14);
  const std::string data = data_lines();
  EXPECT_EQ(std::count(data.begin(), data.end(), '\n'), tarnbeck::hour_rows);
  // A line with one value in code 14 is 33 characters long: 20 of lead, a blank, 11 places and the
  // line end.
  EXPECT_EQ(data.substr(data.size() - 33), lead + "       7.000\n");
}

TEST_F(WriteTb0, RowOfMoreThan9999ValuesGoesOnOverANewLineWithoutLead) {
  a.coordsys_temp = "UTM";
  // The third argument fills the cells with 1, which the 9999 values of the first line show.
  a.outarray.create(1, 10001, 1.0f);
  a.outarray(1, 10000) = 2.0f;
  a.outarray(1, 10001) = 3.0f;
  a.xcount_temp = 10001;
  a.tb0_rows = 1;
  // write_table would pass 10001 as the column count, but only three columns have names and units.
  // The count given here is therefore 3, and the length of the data row follows xcount_temp.
  write_tb0(io, a, kUnit, kFile, 1, 3, 0);
  write_tb0(io, a, kUnit, kFile, 0, 3, 0);
  io.units.close(kUnit, true);
  std::string first;
  for (int k = 0; k < 9999; ++k) first += "    1.";
  EXPECT_EQ(data_lines(), std::string(20, ' ') + first + "\n" + "    2.    3.\n");
}

TEST_F(WriteTb0, TableThatCannotBeOpenedStopsTheRun) {
  // A folder that does not exist, and a name that is a folder.
  fs::create_directories("strfw/taken.tb0");
  for (const char* name : {"no_such_folder\\20240101_str.tb0", "strfw\\taken.tb0"}) {
    SCOPED_TRACE(name);
    a.fln(kFile) = name;
    console.str("");
    try {
      write_tb0(io, a, kUnit, kFile, 1, 3, 14);
      FAIL() << "no stop";
    } catch (const rt::stop_signal& s) {
      // The stop has to come from the header call, before a data call is made, and with a non-zero
      // status.
      EXPECT_EQ(s.message, "Program aborted in write_tb0 @ 52");
      EXPECT_NE(s.status, 0);
    }
    EXPECT_EQ(console.str(), std::string("\n Unable to open file") + name +
                                 "\n"
                                 " Possible cause(s):\n"
                                 " file in use by another application\n"
                                 " or target directory does not exist\n");
    // A failed open must leave no unit behind under this number.
    EXPECT_EQ(io.units.get(kUnit), nullptr);
  }
  // Nothing was created on the way.
  EXPECT_FALSE(fs::exists("no_such_folder"));
  EXPECT_TRUE(fs::is_directory("strfw/taken.tb0"));
  // The one entry is the folder taken.tb0 itself, so no partly written file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator("strfw"), fs::directory_iterator()), 1);
}

TEST_F(WriteTb0, EarlierTableStaysWholeUntilTheNewOneIsClosed) {
  a.coordsys_temp = "UTM";
  a.tb0_rows = 2;
  { std::ofstream("strfw/20240101_str.tb0", std::ios::binary) << "earlier table\n"; }

  // A run that stops between the calls: its files are closed without keeping.
  write_tb0(io, a, kUnit, kFile, 1, 3, 14);
  EXPECT_EQ(read_text("strfw/20240101_str.tb0"), "earlier table\n");
  io.units.close_all(false);
  EXPECT_EQ(read_text("strfw/20240101_str.tb0"), "earlier table\n");

  write_tb0(io, a, kUnit, kFile, 1, 3, 14);
  write_tb0(io, a, kUnit, kFile, 0, 3, 14);
  // Even with all lines written, the old text stays in place until the close with true.
  EXPECT_EQ(read_text("strfw/20240101_str.tb0"), "earlier table\n");
  ASSERT_TRUE(io.units.close(kUnit, true));
  // Two rows of 20 blanks, three values of 12 characters and a line end make 114. The cells aren't
  // set here, as the fixed field width makes the size independent of them.
  EXPECT_EQ(data_lines().size(), 2 * (20 + 3 * 12 + 1));
  // Nothing is left beside the table.
  EXPECT_EQ(std::distance(fs::directory_iterator("strfw"), fs::directory_iterator()), 1);
}

TEST_F(WriteTb0, DataCallWithoutHeaderCallStops) {
  a.tb0_rows = 1;
  // No header call has come first, so the writer must stop rather than return without a table.
  EXPECT_THROW(write_tb0(io, a, kUnit, kFile, 0, 3, 14), rt::stop_signal);
}

#ifndef _WIN32
// A disk that fills up while the table is written: the file-size limit makes
// the writes fail the same way.
TEST_F(WriteTb0, WriteThatFailsStopsTheRunNamingTheFile) {
  a.coordsys_temp = "UTM";
  a.tb0_rows = tarnbeck::hour_rows;
  // EXPECT_EXIT runs this in a child process, so the signal setting, the size limit and the exit
  // don't reach the other tests.
  auto write_on_a_full_disk = [this] {
    // By default this signal ends the process; ignored, it lets the write return an error that the
    // writer can report.
    std::signal(SIGXFSZ, SIG_IGN);
    // A data line takes 57 bytes here, so 8192 bytes are passed by the 144th line at the latest;
    // hour_rows has to be large enough to get there.
    const rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    try {
      write_tb0(io, a, kUnit, kFile, 1, 3, 14);
      write_tb0(io, a, kUnit, kFile, 0, 3, 14);
    } catch (const rt::stop_signal& s) {
      std::fprintf(stderr, "%s\n", s.message.c_str());
      // The exit code tells the outcomes apart: 3 for a stop with a non-zero status, 99 for a stop
      // with status 0, and 0 below for no stop. With no close in the sequence, the failure must
      // surface within the two calls.
      std::exit(s.status == 0 ? 99 : 3);
    }
    std::exit(0);
  };
  // The pattern is matched against the child's stderr. The bare dot after strfw accepts either
  // folder separator.
  EXPECT_EXIT(write_on_a_full_disk(), ::testing::ExitedWithCode(3),
              "unable to write file strfw.20240101_str\\.tb0");
}
#endif

}  // namespace
