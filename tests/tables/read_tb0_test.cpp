// The streamflow table reader on small tables: what it loads into the shared
// state, what it shows, and how it stops on tables it cannot load.
#include "read_tb0.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "runtime/list_write.h"
#include "test_support.h"

namespace {

using test_support::console;
using test_support::scratch_dir;
using test_support::stop_message;
using test_support::test_file;

// Marker value put into inarray before a read, so that a test can tell the cells the reader filled
// from those it left alone.
constexpr float untouched = 7.0f;

// One reader call with its surroundings: a console that collects what is shown and a shared state
// whose tables are sized for the given number of stations. That number is also the limit that the
// too-many-columns case runs into. Tests call read() for tables that load and stop_on() for tables
// that must be refused, then look at a and c.
struct reader_run {
  console c;
  tarnbeck::area_tarnbeck a;
  explicit reader_run(int stations = 5) {
    a.create_tables(stations);
    // Must follow create_tables(), since it fills the inarray made there. Without it the checks
    // against untouched would mean nothing.
    a.inarray.fill_rows(1, tarnbeck::value_rows, untouched);
  }
  void read(const std::string& file) {
    // The file name is passed through the state, not as an argument: it has to stand in fln(999)
    // before read_tb0 is called with 999.
    a.fln(999) = file;
    tarnbeck::read_tb0(c.io, a, 999, 999);
  }
  std::string stop_on(const std::string& file) {
    return stop_message([&] { read(file); });
  }
};

// Builds an expected console line with the list formatter itself, so the tests need not spell out
// its number padding. Blanks at the end are cut.
std::string line_of(const rt::list_line& l) {
  return std::string(rt::trim_right(l.str())) + "\n";
}

TEST(ReadTb0, WriterLayoutHourly) {
  reader_run run;
  const std::string name = test_file("tables/inputs/str_deltat1.tb0").string();
  run.read(name);
  const auto& a = run.a;
  EXPECT_EQ(a.xcount_temp, 5);
  EXPECT_EQ(a.delta_t, 1);
  EXPECT_EQ(a.tb0_rows, 48);
  // The input file holds r + j/10 in row r, column j, so 12.3 belongs in row 12, column 3, and a
  // shifted or swapped cell is noticed. ASSERT stops at the first wrong cell instead of reporting
  // up to 240.
  for (int r = 1; r <= 48; ++r)
    for (int j = 1; j <= 5; ++j) ASSERT_FLOAT_EQ(a.inarray(r, j), r + j / 10.0f) << r << "," << j;
  // Row 49 is the first one past the data, so this catches a reader that writes too far.
  EXPECT_EQ(a.inarray(49, 1), untouched);
  EXPECT_EQ(a.gage(1), "05BB001");
  EXPECT_EQ(a.gage(5), "05BA001");
  EXPECT_FLOAT_EQ(a.xstr(4), -118.47f);
  EXPECT_FLOAT_EQ(a.ystr(2), 51.43f);
  // The whole console text is compared, so an extra or reordered message fails too. Only the first
  // 40 characters of the file name are expected in it.
  EXPECT_EQ(run.c.text(),
            line_of(rt::list_line() << "no of flow stations found =" << 5) + "\n" +
                line_of(rt::list_line() << "In read_tb0 fln = " << name.substr(0, 40)) +
                line_of(rt::list_line() << "no of data lines found =" << 48) +
                line_of(rt::list_line() << "xcount_temp or # cols =" << 5));
  EXPECT_EQ(run.c.io.units.get(999), nullptr);  // closed again
}

TEST(ReadTb0, ThreeHourStepFillsEveryThirdRow) {
  reader_run run;
  run.read(test_file("tables/inputs/str_deltat3.tb0").string());
  EXPECT_EQ(run.a.delta_t, 3);
  EXPECT_EQ(run.a.tb0_rows, 48);
  for (int r = 1; r <= 48; ++r) {
    if (r % 3 == 0) {
      EXPECT_FLOAT_EQ(run.a.inarray(r, 2), r / 3 + 0.2f) << r;
    } else {
      EXPECT_EQ(run.a.inarray(r, 2), untouched) << r;
    }
  }
}

TEST(ReadTb0, CreatesInarrayWhenAbsent) {
  console c;
  tarnbeck::area_tarnbeck a;
  // Only the station tables are created here; inarray stays absent, so the reader has to size it
  // from the table: 48 hours by 5 columns.
  a.gage.create(5);
  a.xstr.create(5);
  a.ystr.create(5);
  a.fln(999) = test_file("tables/inputs/str_deltat3.tb0").string();
  tarnbeck::read_tb0(c.io, a, 999, 999);
  EXPECT_EQ(a.inarray.rows(), 48u);
  EXPECT_EQ(a.inarray.cols(), 5u);
  EXPECT_FLOAT_EQ(a.inarray(48, 5), 16.5f);
}

TEST(ReadTb0, ATableOfItsOwnSizeWhereItCreatesInarray) {
  // 10,000 hours: more than the converter's tables hold, but without an
  // inarray of the caller's the table's own size applies.
  scratch_dir dir;
  console c;
  tarnbeck::area_tarnbeck a;
  a.gage.create(1);
  a.xstr.create(1);
  a.ystr.create(1);
  a.fln(999) = dir.write("t.tb0",
                         ":DeltaT 5000\n:ColumnMetaData\n:ColumnName a\n:ColumnLocationX 1\n"
                         ":ColumnLocationY 2\n:EndHeader\n1.5\n2.5\n");
  tarnbeck::read_tb0(c.io, a, 999, 999);
  // Two data lines at a step of 5000 hours cover 10,000 rows; the second line's 2.5 lands in the
  // last of them.
  EXPECT_EQ(a.inarray.rows(), 10000u);
  EXPECT_EQ(a.inarray(10000, 1), 2.5f);
  EXPECT_NE(c.text().find(line_of(rt::list_line() << "no of data lines found =" << 10000)),
            std::string::npos)
      << c.text();
}

// Column block for two stations. It holds neither :DeltaT nor :EndHeader and is left open, so each
// case can add those lines where it needs them, or leave them out.
const char* const columns_2 =
    ":ColumnMetaData\n"
    ":ColumnName 05BB001 05BH004\n"
    ":ColumnLocationX -115.5 -116.0\n"
    ":ColumnLocationY 51.1 51.4\n";

// A table text with the checks to run on the shared state once it has been read.
struct table_case {
  const char* what;
  std::string text;
  std::function<void(const tarnbeck::area_tarnbeck&)> check;
};

TEST(ReadTb0, LayoutsItAccepts) {
  using tarnbeck::area_tarnbeck;
  const table_case cases[] = {
      {"blank line and tabs among the data",
       std::string(":DeltaT 1\n") + columns_2 + ":EndHeader\n1.0 2.0\n\n\t3.0\t4.0\n",
       [](const area_tarnbeck& a) {
         // The blank line adds no row: two rows of data remain, and the tabs separate values as
         // blanks do.
         EXPECT_EQ(a.tb0_rows, 2);
         EXPECT_EQ(a.inarray(2, 2), 4.0f);
       }},
      {"no :EndHeader: the first data line goes with the header",
       std::string(":DeltaT 1\n") + columns_2 + "1.0 2.0\n3.0 4.0\n5.0 6.0\n",
       [](const area_tarnbeck& a) {
         // Of the three data lines the first is used up while looking for the end of the header.
         // Row 1 therefore holds 3.0, and row 3 is left alone.
         EXPECT_EQ(a.tb0_rows, 2);
         EXPECT_EQ(a.inarray(1, 1), 3.0f);
         EXPECT_EQ(a.inarray(2, 2), 6.0f);
         EXPECT_EQ(a.inarray(3, 1), untouched);
       }},
      {"the last column line counts the columns",
       std::string(":DeltaT 1\n") + columns_2 + ":Coeff1 0.0\n:EndHeader\n1.0 2.0\n3.0 4.0\n",
       [](const area_tarnbeck& a) {
         // :Coeff1 carries one value, and as the last column line it sets the count to 1 although
         // two names were given. Only the first value of each data line is loaded, and the second
         // name is dropped.
         EXPECT_EQ(a.xcount_temp, 1);
         EXPECT_EQ(a.inarray(2, 1), 3.0f);
         EXPECT_EQ(a.inarray(2, 2), untouched);
         EXPECT_EQ(a.gage(2), "");
       }},
      {"long names are cut to 12 characters; keywords in any case",
       ":DELTAT 2\n:columnmetadata\n:COLUMNNAME Bow_River_at_Banff\n:ColumnLocationX 1\n"
       ":ColumnLocationY 2\n:ENDHEADER\n5.5\n",
       [](const area_tarnbeck& a) {
         // The 18 characters of "Bow_River_at_Banff" are cut after 12. One data line at a step of
         // 2 hours gives 2 rows, with the value in the second.
         EXPECT_EQ(a.gage(1), "Bow_River_at");
         EXPECT_EQ(a.tb0_rows, 2);
         EXPECT_EQ(a.inarray(2, 1), 5.5f);
       }},
      {"a byte-order mark before the first line (as some Windows editors save)",
       std::string("\xEF\xBB\xBF:DeltaT 1\r\n") + columns_2 + ":EndHeader\r\n1.0 2.0\r\n",
       [](const area_tarnbeck& a) {
         // The step is on the very line that starts with the mark, so it is found only if the mark
         // is skipped. The text also mixes CRLF and LF line ends.
         EXPECT_EQ(a.delta_t, 1);
         EXPECT_EQ(a.xcount_temp, 2);
         EXPECT_EQ(a.inarray(1, 2), 2.0f);
       }},
      {"header keywords after a closed column block",
       std::string("# comment\n\n") + columns_2 +
           ":EndColumnMetaData\n:DeltaT 1\n:EndHeader\n"
           "1,2\n",
       [](const area_tarnbeck& a) {
         // The column block was closed before :DeltaT, so the keyword counts as part of the header
         // again. The data line also shows a comma as separator.
         EXPECT_EQ(a.delta_t, 1);
         EXPECT_EQ(a.inarray(1, 2), 2.0f);
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    scratch_dir dir;
    // A new folder and a new state for each case, so no case sees values left by the one before.
    reader_run run;
    run.read(dir.write("t.tb0", tc.text));
    tc.check(run.a);
  }
}

TEST(ReadTb0, DataReadFailureReport) {
  scratch_dir dir;
  reader_run run(2);
  // Clears the three rows the report will print. The cell that fails to load then shows as 0.000
  // instead of the marker value.
  run.a.inarray.fill_rows(1, 3, 0.0f);
  const std::string table = std::string(":DeltaT 1\n") + columns_2 + ":EndHeader\n1 2\n3 4\n5 x\n";
  // The "x" is the second value of the third data line, hence hour 3 and column 2 in the report.
  // The 5 before it was already stored, so the last row prints 5.000 and 0.000.
  EXPECT_EQ(run.stop_on(dir.write("t.tb0", table)), "Program aborted in strfw @ 368");
  const std::string text = run.c.text();
  const std::string report =
      line_of(rt::list_line() << "In strfw") + line_of(rt::list_line() << " NEW format flow file") +
      "\n" + line_of(rt::list_line() << " problems reading the hydrograph at hour " << 3) +
      line_of(rt::list_line() << " and column" << 2 << "  no=" << 0) +
      line_of(rt::list_line() << "Weird hidden characters in the file will do this") +
      line_of(rt::list_line() << "last values read:") +
      "     1.000     2.000\n     3.000     4.000\n     5.000     0.000\n\n";
  // Guards the subtraction below, which would wrap on a text shorter than the report. Only the end
  // of the console is compared, because other messages come before it.
  ASSERT_GE(text.size(), report.size());
  EXPECT_EQ(text.substr(text.size() - report.size()), report);
}

// A table the reader must refuse: stop is the exact stop message, while shown lists pieces of the
// console text that are each searched for on their own.
struct failure_case {
  const char* what;
  std::string text;  // empty: no file at all
  const char* stop;
  std::vector<std::string> shown;  // lines the console must hold
};

TEST(ReadTb0, TablesItRefuses) {
  // This header takes six lines. In the short-line case that uses it, row 2 reads 3 and then 4
  // from the next line, whose 5 is dropped; row 3 gets 6 and 7, and row 4 finds nothing left. That
  // is why the failure is expected at hour 4.
  const std::string header_2 = std::string(":DeltaT 1\n") + columns_2 + ":EndHeader\n";
  const failure_case cases[] = {
      {"a letter in a value",
       header_2 + "1 2\n3 4x\n",
       "Program aborted in strfw @ 368",
       {"  problems reading the hydrograph at hour            2", "  and column           2"}},
      {"a comment among the data",
       header_2 + "1 2\n# note\n3 4\n",
       "Program aborted in strfw @ 368",
       {"  and column           1"}},
      {"a short data line takes the next line's value and the last row runs out",
       header_2 + "1 2\n3\n4 5\n6 7\n",
       "Program aborted in strfw @ 368",
       {"  problems reading the hydrograph at hour            4", "     6.000     7.000\n"}},
      {"no file", "", " Program STOPPED in read_flow_ef", {" is NOT found"}},
      {"end of file inside the header",
       ":DeltaT 1\n# only a header\n",
       " Stopped in read_flow_ef @ 99",
       {"ERROR: Premature EndOfFile encountered", " Delete the file & try again"}},
      {"TB0 in capitals",
       ":FileType TB0 ascii\n:DeltaT 1\n",
       " Stopped in read_flow_ef",
       {" ERROR in file:", " Expected: TB0 Found: TB0", "   in line: :FileType TB0 ascii"}},
      {":DeltaT inside the column block is not a header keyword",
       std::string(columns_2) + ":DeltaT 1\n:EndHeader\n1 2\n",
       " Stopped in read_flow_ef",
       {" its header has no positive :DeltaT (found           0 )"}},
      {"more rows than inarray holds",
       std::string(":DeltaT 5000\n") + columns_2 + ":EndHeader\n1 2\n3 4\n",
       " Stopped in read_flow_ef",
       {" no of data lines found =       10000",
        " its data lines cover       10000 hours, but only        9999 fit in inarray"}},
      {"a header line longer than a table line may be",
       ":DeltaT 1\n:ColumnMetaData\n:ColumnName a " + std::string(98304, 'b') + "\n",
       " Stopped in read_flow_ef",
       {" line 3 has more than 98304 characters, the most a table line may hold"}},
      {"a data line longer than a table line may be",
       std::string(":DeltaT 1\n") + columns_2 + ":EndHeader\n1 2\n3 4" +
           std::string(1 << 20, ' ') + "\n",
       " Stopped in read_flow_ef",
       {" line 8 has more than 1048576 characters, the most a table line may hold"}},
      {"more columns than the station tables hold",
       ":DeltaT 1\n:ColumnMetaData\n:ColumnName a b c\n:ColumnLocationX 1 2 3\n:ColumnLocationY 1 "
       "2 3\n"
       ":EndHeader\n1 2 3\n",
       " Stopped in read_flow_ef",
       {" it has           3 columns, but only           2 fit in the station tables"}},
      {"no :ColumnLocationY",
       ":DeltaT 1\n:ColumnMetaData\n:ColumnName a b\n:ColumnLocationX 1 2\n:EndHeader\n1 2\n",
       " Stopped in read_flow_ef",
       {" the header lists           0 :ColumnLocationY entries for           2 columns"}},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.what);
    scratch_dir dir;
    // Room for two stations, which the case with three columns exceeds.
    reader_run run(2);
    const std::string name = tc.text.empty() ? dir.file("absent.tb0") : dir.write("t.tb0", tc.text);
    EXPECT_EQ(run.stop_on(name), tc.stop);
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "\n" + string here.
    std::string text = "\n";
    text += run.c.text();
    for (const auto& line : tc.shown) {
      // The line break in front ties each match to the start of a console line; the one put before
      // the whole text lets the first line match too. The end is left open unless the wanted text
      // brings its own "\n".
      std::string wanted = "\n";
      wanted += line;
      EXPECT_NE(text.find(wanted), std::string::npos) << line << "\n" << text;
    }
  }
}

TEST(ReadTb0, HeaderValueThatIsNotANumberNamesFileAndLine) {
  scratch_dir dir;
  reader_run run(2);
  const std::string name = dir.write("t.tb0", std::string("#\n:DeltaT 1.5\n") + columns_2);
  const std::string msg = run.stop_on(name);
  EXPECT_EQ(msg.rfind("Error reading file " + name + " at line 2", 0), 0u) << msg;
  EXPECT_NE(msg.find("'1.5'"), std::string::npos) << msg;
}

TEST(ReadTb0, RefusesAFolder) {
  scratch_dir dir;
  reader_run run(2);
  // The path handed over is the scratch folder itself, so the reader has to stop on something that
  // exists but is no table.
  EXPECT_EQ(run.stop_on(dir.folder()), " Stopped in read_flow_ef");
  EXPECT_NE(run.c.text().find(" Problems opening "), std::string::npos);
}

TEST(ReadTb0, NothingOfAnEarlierTableCarriesOver) {
  // A table refused half-way leaves nothing behind for the next one: a table
  // without column lines has no columns, not the earlier table's.
  scratch_dir dir;
  // One state for both reads on purpose: a new one for the second read would hide any carry-over.
  // The first table has columns but no :DeltaT, so it is refused after its column lines were read.
  reader_run run(2);
  EXPECT_EQ(run.stop_on(dir.write("a.tb0", std::string(columns_2) + ":EndHeader\n1 2\n")),
            " Stopped in read_flow_ef");
  run.read(dir.write("b.tb0", ":DeltaT 1\n:EndHeader\n1 2\n"));
  EXPECT_EQ(run.a.xcount_temp, 0);
  // The data line still counts as a row, but with no columns none of its values is stored.
  EXPECT_EQ(run.a.tb0_rows, 1);
  EXPECT_EQ(run.a.inarray(1, 1), untouched);
}

}  // namespace
