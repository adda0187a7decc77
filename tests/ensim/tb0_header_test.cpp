// Header records of the table side and the tb0 header parsers.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "EF_Module.h"
#include "test_support.h"

namespace {

using tarnbeck::FlowColumnMetaData;
using tarnbeck::FlowParam;
using test_support::console;
using test_support::keyword_line;
using test_support::stop_message;

// Feeds one keyword and its value to the flow header parser. The tests below rely on three
// results: 1 for a value taken, 0 for a keyword the parser does not take, and -1 for a known
// keyword whose value is missing or refused. A stop is a fourth outcome, caught with stop_message.
int parse_header(console& c, FlowParam& p, std::string_view keyword, std::string_view value) {
  const keyword_line k(keyword);
  return tarnbeck::ParseFlowParam(c.io, p, k.keyword.view(), k.keyLen, value);
}

// The same for the column parser, with the same meaning of 1, 0 and -1. The record is the
// caller's, so lists from earlier lines stay in it and a test can check how a later line changes
// them.
int parse_column(console& c, FlowColumnMetaData& m, std::string_view keyword,
                 std::string_view value) {
  const keyword_line k(keyword);
  return tarnbeck::ParseFlowColumnMetaData(c.io, m, k.keyword.view(), k.keyLen, value);
}

TEST(HeaderRecords, InitFlowParamDefaults) {
  FlowParam p;
  // The fields get values other than their defaults first, so that a field the Init routine leaves
  // alone shows up as a failure.
  p.fileType = "tb0";
  p.deltaT = 3;
  p.coordSys.zone = 11;
  p.fillFlag = "y";
  p.dataFormat = 1;
  p.name = "kept";
  tarnbeck::InitFlowParam(p);
  EXPECT_EQ(p.fileType, "Unknown");
  EXPECT_EQ(p.application, "Unknown");
  EXPECT_EQ(p.version, "Unknown");
  EXPECT_EQ(p.coordSys.projection, "Cartesian");
  EXPECT_EQ(p.coordSys.ellipsoid, "Unknown");
  EXPECT_EQ(p.coordSys.zone, 0);
  EXPECT_EQ(p.deltaT, 0);
  EXPECT_EQ(p.unitConversion, 0.0f);
  EXPECT_EQ(p.routingDeltaT, 0);
  EXPECT_EQ(p.fillFlag, "n");
  // Not the Init routine's: the data format and the table's name.
  EXPECT_EQ(p.dataFormat, 1);
  EXPECT_EQ(p.name, "kept");
}

TEST(HeaderRecords, InitEnSimParamKeepsTheAttributeEntries) {
  FlowParam p;
  console c;
  // Each line adds an entry, so entry 5 is filled before the reset.
  for (const char* line : {"1 Flow", "2 Level", "3 Temp", "4 Rain", "5 Snow"})
    ASSERT_EQ(parse_header(c, p, ":AttributeName", line), 1);
  tarnbeck::InitEnSimParam(p);
  // Only the count goes back to 0. Entry 5 still holds "Snow" and index 5, so a reader of the list
  // must go by attCount and not by what an entry contains.
  EXPECT_EQ(p.attCount, 0);
  EXPECT_EQ(p.attList(5).name, "Snow");
  EXPECT_EQ(p.attList(5).index, 5);
  // Clearing an entry is a separate step, done for one entry at a time.
  tarnbeck::InitAttribute(p.attList(5));
  EXPECT_EQ(p.attList(5).name, "Unknown");
  EXPECT_EQ(p.attList(5).units, "Unknown");
  EXPECT_EQ(p.attList(5).index, 0);
}

// One line for the parser and what must follow from it. The predicate looks at the record after
// the call whatever the result was, so a case with -1 also pins down what a refused line leaves
// behind: "tb0 text" is refused, yet fileType is already "tb0".
struct header_case {
  const char* keyword;
  const char* value;
  int result;
  std::function<bool(const FlowParam&)> holds;
  const char* console;  // what the parser shows ("" for nothing)
};

// Text values end at the first blank, even inside quotes: "Bow River" in quotes is stored as Bow.
// Numbers also ignore what follows the first word, so "1  trailing words" gives 1. The fill flag
// keeps two characters, which turns "yes" into "ye". Keywords match in any case but as a whole, so
// :DeltaTime is not taken for :DeltaT.
TEST(ParseFlowParam, KeywordsValuesAndResults) {
  const header_case cases[] = {
      {":DeltaT", "1", 1, [](const FlowParam& p) { return p.deltaT == 1; }, ""},
      {":deltat", "1", 1, [](const FlowParam& p) { return p.deltaT == 1; }, ""},
      {":DELTAT", "  1  trailing words", 1, [](const FlowParam& p) { return p.deltaT == 1; }, ""},
      {":DeltaTime", "1", 0, [](const FlowParam& p) { return p.deltaT == 0; }, ""},
      {":DeltaT", "", -1, [](const FlowParam& p) { return p.deltaT == 0; }, ""},
      {":DeltaT", "\"\"", -1, [](const FlowParam& p) { return p.deltaT == 0; }, ""},
      {":RoutingDeltaT", "2", 1, [](const FlowParam& p) { return p.routingDeltaT == 2; }, ""},
      {":FillFlag", "yes", 1, [](const FlowParam& p) { return p.fillFlag == "ye"; }, ""},
      {":FillFlag", "", -1, [](const FlowParam& p) { return p.fillFlag == "n"; }, ""},
      {":UnitConversion", "2.5E-1", 1, [](const FlowParam& p) { return p.unitConversion == 0.25f; },
       ""},
      {":Name", "Bow River Flows", 1, [](const FlowParam& p) { return p.name == "Bow"; }, ""},
      {":Name", "\"Bow River\" Flows", 1, [](const FlowParam& p) { return p.name == "Bow"; }, ""},
      {":Name", "Bow", 1,
       [](const FlowParam& p) {
         // FlowParam has a name of its own that hides the one in its EnSimParam base. The cast
         // reaches the base's field, which :Name leaves at "Unknown".
         return static_cast<const tarnbeck::EnSimParam&>(p).name == "Unknown";
       },
       ""},
      {":CreationDate", "2024/05/01 12:00", 1,
       [](const FlowParam& p) { return p.creationDate == "2024"; }, ""},
      {":Application", "TARNBECK", 1,
       [](const FlowParam& p) { return p.application == "TARNBECK"; }, ""},
      {":WrittenBy", "Rillex", 1, [](const FlowParam& p) { return p.writtenBy == "Rillex"; }, ""},
      {":DataType", "Time Series", 1, [](const FlowParam& p) { return p.dataType == "Time"; }, ""},
      {":Version", "2.1.23", 1, [](const FlowParam& p) { return p.version == "2.1.23"; }, ""},
      {":Projection", "UTM", 1, [](const FlowParam& p) { return p.coordSys.projection == "UTM"; },
       ""},
      {":Ellipsoid", "GRS80", 1, [](const FlowParam& p) { return p.coordSys.ellipsoid == "GRS80"; },
       ""},
      {":Zone", "11", 1, [](const FlowParam& p) { return p.coordSys.zone == 11; }, ""},
      {":Zone", "", -1, [](const FlowParam& p) { return p.coordSys.zone == 0; }, ""},
      {":StartDate", "2024/01/01 00:00:00", 0, [](const FlowParam&) { return true; }, ""},
      {":NoDataValue", "-999.0", 0, [](const FlowParam&) { return true; }, ""},
      {":FileType", "tb0  ASCII  EnSim 1.0", 1,
       [](const FlowParam& p) { return p.fileType == "tb0" && p.dataFormat == 0; }, ""},
      {":FileType", "tb0 Binary", 1,
       [](const FlowParam& p) { return p.fileType == "tb0" && p.dataFormat == 1; }, ""},
      {":FileType", "TB0 ASCII", -1, [](const FlowParam& p) { return p.fileType == "TB0"; },
       " ERROR in file:\n Expected: TB0 Found: TB0\n"},
      {":FileType", "tb0", -1, [](const FlowParam& p) { return p.fileType == "tb0"; }, ""},
      {":FileType", "", -1, [](const FlowParam& p) { return p.fileType == "Unknown"; }, ""},
      {":FileType", "tb0 text", -1, [](const FlowParam& p) { return p.fileType == "tb0"; },
       "  Stopped: invalid file format\n"},
      {":AttributeName", "1 Flow", 1,
       [](const FlowParam& p) {
         // The number before the name goes into the entry's index, and the entry lands at position
         // attCount, counted from 1. With "2" alone the entry is counted and its index stored
         // before the missing name gives -1.
         return p.attCount == 1 && p.attList(1).index == 1 && p.attList(1).name == "Flow";
       },
       ""},
      {":AttributeName", "Flow", -1, [](const FlowParam& p) { return p.attCount == 0; },
       " Read 'Flow' but expected a number\n"},
      {":AttributeName", "2", -1,
       [](const FlowParam& p) { return p.attCount == 1 && p.attList(1).index == 2; }, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.keyword) + " " + c.value);
    FlowParam p;
    // Each case starts from the defaults, since several predicates check that a field was left at
    // its default.
    tarnbeck::InitFlowParam(p);
    console con;
    EXPECT_EQ(parse_header(con, p, c.keyword, c.value), c.result);
    EXPECT_TRUE(c.holds(p));
    // The whole console text is compared, so an empty string means that the parser printed
    // nothing.
    EXPECT_EQ(con.text(), c.console);
  }
}

// A malformed number stops the run instead of giving a result the caller could pass over. For
// :AttributeName the two outcomes lie close together: "Flow" gives -1 and a console message in the
// table above, while "1-2" stops.
TEST(ParseFlowParam, ValueThatIsNotANumberStopsNamingKeywordAndValue) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {":DeltaT", "1.5", "'1.5'"},
      {":Zone", "eleven", "'eleven'"},
      {":UnitConversion", "one", "'one'"},
      {":AttributeName", "1-2 Flow", "'1-2'"}};
  for (const auto& [keyword, value, shown] : cases) {
    FlowParam p;
    console c;
    const std::string msg = stop_message([&] { parse_header(c, p, keyword, value); });
    // The message is searched for the keyword in the form keyword_line hands to the parser, which
    // may differ from the spelling in the table.
    keyword_line k(keyword);
    EXPECT_NE(msg.find(k.keyword.str()), std::string::npos) << msg;
    EXPECT_NE(msg.find(shown), std::string::npos) << msg;
  }
}

TEST(ParseFlowParam, ReadErrorNamesTheFileAndLineOfAnActiveSource) {
  test_support::scratch_dir dir;
  const std::string name = dir.write("h.tb0", ":FileType tb0 ascii\n:DeltaT 1.5\n");
  console c;
  rt::channel* ch = c.io.units.open(999, name, rt::open_mode::read);
  ASSERT_NE(ch, nullptr);
  std::string_view line;
  ch->read_line(line);
  ch->read_line(line);
  FlowParam p;
  // The parser is given no channel, so this object is what ties the error to the file and line. It
  // has to be a named local that outlives the call below.
  const tarnbeck::header_source source(*ch);
  const std::string msg = stop_message([&] { parse_header(c, p, ":DeltaT", "1.5"); });
  // A result of 0 from rfind with start 0 means that the message begins with this text.
  EXPECT_EQ(msg.rfind("Error reading file " + name + " at line 2", 0), 0u) << msg;
  EXPECT_NE(msg.find("'1.5'"), std::string::npos) << msg;
}

// Entries 1 to max_attributes fit without any output. The next one gives -1, shows its line on the
// console and leaves the count and the last entry as they were, so an overfull header does not
// write past the list.
TEST(ParseFlowParam, AttributeListHoldsAThousandEntries) {
  FlowParam p;
  console c;
  for (int i = 1; i <= tarnbeck::max_attributes; ++i)
    ASSERT_EQ(parse_header(c, p, ":AttributeName", std::to_string(i) + " A"), 1);
  EXPECT_EQ(c.text(), "");
  EXPECT_EQ(parse_header(c, p, ":AttributeName", "1001 Extra"), -1);
  EXPECT_EQ(p.attCount, tarnbeck::max_attributes);
  EXPECT_EQ(p.attList(tarnbeck::max_attributes).index, tarnbeck::max_attributes);
  EXPECT_NE(c.text().find("1001 Extra"), std::string::npos) << c.text();
}

// Each list gets the size of its own line, and colCount becomes the size of the list read last.
// After four names and three X locations colCount is 3 while colName still has 4 entries, so
// colCount is no bound for an older list.
TEST(ParseFlowColumnMetaData, ListsAreCreatedWithTheWordCountOfTheirLine) {
  FlowColumnMetaData m;
  console c;
  EXPECT_EQ(parse_column(c, m, ":ColumnName", "05BH004 05BB001 'Bow,Banff' 05BA001"), 1);
  // A comma followed by a blank separates just like a blank, giving three values. In the line
  // above, the comma inside quotes stays part of the name.
  EXPECT_EQ(parse_column(c, m, ":ColumnLocationX", "-114.05, -115.57 -116.00"), 1);
  EXPECT_EQ(m.colCount, 3);
  EXPECT_EQ(m.colName.size(), 4u);
  EXPECT_EQ(m.colName(3), "Bow,Banff");
  EXPECT_EQ(m.colLocX.size(), 3u);
  EXPECT_EQ(m.colLocX(2), -115.57f);
  EXPECT_EQ(parse_column(c, m, ":COLUMNLOCATIONY", "51.05 51.17 51.10"), 1);
  EXPECT_EQ(m.colLocY(3), 51.10f);
  EXPECT_EQ(parse_column(c, m, ":ColumnType", "float float"), 1);
  EXPECT_EQ(m.colCount, 2);
  EXPECT_EQ(parse_column(c, m, ":ColumnLocationX1", "1 2"), 1);
  EXPECT_EQ(parse_column(c, m, ":ColumnLocationY1", "3 4"), 1);
  EXPECT_EQ(m.colLocY1(2), 4.0f);
  EXPECT_EQ(parse_column(c, m, ":Coeff1", "0.00 0.00"), 1);
  EXPECT_EQ(parse_column(c, m, ":Coeff4", "4.5"), 1);
  EXPECT_EQ(m.colCoeff4(1), 4.5f);
  EXPECT_EQ(parse_column(c, m, ":Value1", "1 1 1 1 1"), 1);
  EXPECT_EQ(m.colCount, 5);
  EXPECT_EQ(m.colValue1.size(), 5u);
  // Unknown keywords and empty lines.
  EXPECT_EQ(parse_column(c, m, ":DeltaT", "1"), 0);
  // An empty line is refused before anything changes: the count stays at the 5 of :Value1 and the
  // names stay at 4.
  EXPECT_EQ(parse_column(c, m, ":ColumnName", ""), -1);
  EXPECT_EQ(m.colCount, 5);
  EXPECT_EQ(m.colName.size(), 4u);
  EXPECT_EQ(c.text(), "");
}

// Order matters between these two keywords. :ColumnUnits creates the elevations anew with -999 for
// each of its words, so 1000 1100 1200 read before it are lost, and the same values read after it
// stay.
TEST(ParseFlowColumnMetaData, ColumnUnitsResetsTheElevations) {
  FlowColumnMetaData m;
  console c;
  ASSERT_EQ(parse_column(c, m, ":Elevation", "1000 1100 1200"), 1);
  ASSERT_EQ(parse_column(c, m, ":ColumnUnits", "cms cms cms"), 1);
  EXPECT_EQ(m.elevation.size(), 3u);
  EXPECT_EQ(m.elevation(1), -999.0f);
  EXPECT_EQ(m.elevation(3), -999.0f);
  ASSERT_EQ(parse_column(c, m, ":Elevation", "1000 1100 1200"), 1);
  EXPECT_EQ(m.elevation(3), 1200.0f);
  EXPECT_EQ(m.colUnits(2), "cms");
}

// The list is sized by words split at blanks, which finds three here: "Bow, River" and 05BB001.
// Reading honours the quotes and finds two items, so the third read runs off the end of the line
// and stops.
TEST(ParseFlowColumnMetaData, QuotedNameWithABlankRunsPastTheLine) {
  FlowColumnMetaData m;
  console c;
  const std::string msg =
      stop_message([&] { parse_column(c, m, ":ColumnName", "\"Bow River\" 05BB001"); });
  EXPECT_NE(msg.find(":columnname"), std::string::npos) << msg;
  EXPECT_NE(msg.find("\"Bow River\" 05BB001"), std::string::npos) << msg;
  EXPECT_NE(stop_message([&] { parse_column(c, m, ":ColumnLocationX", "1.0 x2"); }).find("x2"),
            std::string::npos);
}

// Only the first character counts, in either case. A leading blank is not skipped, so " yes" is
// false, and so is the digit 1.
TEST(GetBoolean, FirstLetterYOrT) {
  for (const char* yes : {"yes", "Y", "true", "T", "t"})
    EXPECT_TRUE(tarnbeck::GetBoolean(yes)) << yes;
  for (const char* no : {"no", "false", "1", " yes", ""})
    EXPECT_FALSE(tarnbeck::GetBoolean(no)) << no;
}

TEST(HeaderSkipping, GoToStartOfDataAndCountDataLines) {
  test_support::scratch_dir dir;
  // Line ends are CR LF and the keywords are indented with a tab or blanks, so the header search
  // has to cope with both.
  std::string with_end = "#\r\n:FileType tb0 ascii\r\n\t:ColumnMetaData\r\n  :EndHeader\r\n";
  for (int i = 1; i <= 24; ++i) with_end += "  " + std::to_string(i) + ".0\r\n";
  // The blank line, the comment and the line holding just a tab must not add to the 24.
  with_end += "\r\n# comment\r\n\t\r\n";
  console c;
  rt::channel* ch = c.io.units.open(1, dir.write("a.tb0", with_end), rt::open_mode::read);
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(tarnbeck::CountDataLinesAfterHeader(*ch), 24);
  // Counting reads the channel onward, so it has to be rewound before the start of the data can be
  // looked for.
  ch->rewind();
  tarnbeck::GoToStartOfData(*ch);
  std::string_view line;
  ASSERT_TRUE(ch->read_line(line));
  // The CR is gone from the line but its leading blanks are kept.
  EXPECT_EQ(line, "  1.0");

  // Without :EndHeader the first data line is taken with the header.
  ch = c.io.units.open(1, dir.write("b.tb0", ":DeltaT 1\n# c\n1.0\n2.0\n3.0\n"),
                       rt::open_mode::read);
  // 1.0 is used up in finding where the header ends, which leaves 2.0 and 3.0. GoToStartOfData
  // below uses up the same line, so the count agrees with the lines that can still be read.
  EXPECT_EQ(tarnbeck::CountDataLinesAfterHeader(*ch), 2);
  ch->rewind();
  tarnbeck::GoToStartOfData(*ch);
  ASSERT_TRUE(ch->read_line(line));
  EXPECT_EQ(line, "2.0");

  // A header alone: nothing to count, and the search ends at the end of the file.
  ch = c.io.units.open(1, dir.write("c.tb0", ":DeltaT 1\n#\n"), rt::open_mode::read);
  EXPECT_EQ(tarnbeck::CountDataLinesAfterHeader(*ch), 0);
}

}  // namespace
