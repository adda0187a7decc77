// Grid (r2c) headers: parsers, :Frame lines and time stamps, and a whole file
// read end to end, header and grid values.
#include <gtest/gtest.h>

#include <string>

#include "EF_Module.h"
#include "test_support.h"

namespace {

using tarnbeck::TimeStamp;
using test_support::console;
using test_support::keyword_line;
using test_support::stop_message;

// Reads an r2c header the way the table reader reads a tb0 header, then the
// grid values; returns the number of keyword lines no parser knew.
int read_r2c(console& c, tarnbeck::ShedParam& p, rt::channel& unit) {
  // Defaults go in first, because keywords missing from the header leave their fields as they are.
  tarnbeck::InitShedParam(p);
  int unknown = 0;
  std::string_view raw;
  while (unit.read_line(raw)) {
    rt::text<4096> line(raw);
    // Tabs are turned into blanks before trimming, so that a line indented by a tab also has its
    // colon as character 1, where the next test looks for it.
    tarnbeck::Detab(line.as_field());
    line = rt::trim_left(line.view());
    if (line(1) != ':') continue;
    rt::text<128> keyword;
    rt::text<4096> value;
    tarnbeck::SplitLine(line.view(), keyword.as_field(), value.as_field());
    const keyword_line k(keyword.view());
    // Reading must stop exactly here: the channel then stands at the first line of grid values,
    // which LoadAttributeData goes on from.
    if (k.keyword == ":endheader") break;
    const int r = tarnbeck::ParseShedParam(c.io, p, k.keyword.view(), k.keyLen, value.view());
    // A negative result means a known keyword with an unusable value, which fails the test; 0
    // means no parser of the chain knew it, which is merely counted.
    EXPECT_GE(r, 0) << line.str();
    if (r == 0) ++unknown;
  }
  // Both counts come from the header just read, so this cannot move above the loop.
  tarnbeck::LoadAttributeData(p, p.xCount, p.yCount, unit);
  return unknown;
}

TEST(R2C, FileWithTwoAttributesEndToEnd) {
  console c;
  rt::channel* unit = c.io.units.open(
      30, test_support::test_file("ensim/inputs/two_attributes.r2c").string(), rt::open_mode::read);
  ASSERT_NE(unit, nullptr);
  tarnbeck::ShedParam p;
  // This call also fills p, so it has to come before the checks on the record.
  EXPECT_EQ(read_r2c(c, p, *unit), 2);  // :AttributeUnits and :SourceFile are not grid keywords
  EXPECT_EQ(p.fileType, "r2c");
  EXPECT_EQ(p.dataFormat, 0);
  EXPECT_EQ(p.name, "Bow");
  EXPECT_EQ(p.creationDate, "2024-05-01");
  EXPECT_EQ(p.coordSys.projection, "LatLong");
  EXPECT_TRUE(tarnbeck::IsLatLong(p.coordSys));
  EXPECT_EQ(p.xCount, 4);
  EXPECT_EQ(p.yCount, 3);
  EXPECT_FLOAT_EQ(p.xOrigin, -116.5f);
  EXPECT_FLOAT_EQ(p.yDelta, 0.125f);
  EXPECT_EQ(p.unitConversion, 1.0f);
  EXPECT_EQ(p.elevConversion, 1.0f);
  EXPECT_EQ(p.surveyDate, "2024");
  EXPECT_EQ(p.surveyTime, "Unknown");
  ASSERT_EQ(p.attCount, 2);
  EXPECT_EQ(p.attList(1).name, "Precipitation");
  EXPECT_EQ(p.attList(2).name, "Air");
  EXPECT_EQ(p.attList(2).index, 2);

  // Rows may run over lines; a row that fails stops there and the next row
  // starts on the next line.
  const float precip[] = {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f};
  // In the second row reading ends after -5 and the three values behind it stay 0. The third row
  // is not shifted by that and starts with -9.
  const float temp[] = {-1, -2, -3, -4, -5, 0, 0, 0, -9, -10, -11, -12};
  ASSERT_EQ(p.attList(1).val.size(), 12u);
  ASSERT_EQ(p.attList(2).val.size(), 12u);
  // Values are stored row after row and counted from 1. With four columns, val(5) is the first
  // value of the second row.
  for (int k = 1; k <= 12; ++k) {
    EXPECT_EQ(p.attList(1).val(k), precip[k - 1]) << k;
    EXPECT_EQ(p.attList(2).val(k), temp[k - 1]) << k;
  }
  // The row that broke off leaves no message on the console.
  EXPECT_EQ(c.text(), "");
}

// The eight numbers fill two grids of 2 x 2 one after the other, so the second attribute starts
// with the 5 on line three. The grid size comes from the arguments; the record supplies just the
// attribute count.
TEST(R2C, GridValuesWithoutSeparatorLines) {
  test_support::scratch_dir dir;
  console c;
  rt::channel* unit =
      c.io.units.open(30, dir.write("g.r2c", "1 2\n3 4\n5 6\n7 8\n"), rt::open_mode::read);
  tarnbeck::EnSimParam p;
  p.attCount = 2;
  tarnbeck::LoadAttributeData(p, 2, 2, *unit);
  EXPECT_EQ(p.attList(1).val(4), 4.0f);
  EXPECT_EQ(p.attList(2).val(1), 5.0f);
  EXPECT_EQ(p.attList(2).val(4), 8.0f);
}

// A grid that could never be held is refused from its header's counts,
// before anything is created, also where the product of the counts passes
// 64 bits.
TEST(R2C, GridsPastTheLimitAreRefusedBeforeCreation) {
  // The limit is 4096 x 4096 values for all attributes together. The first row is past it by 4096,
  // and the second has grids that would each just fit but are two.
  struct {
    std::int32_t x, y, attributes;
  } const cases[] = {
      {4097, 4096, 1},
      {4096, 4096, 2},
      {100000, 100000, 1},
      {2147483647, 2147483647, 4},
      {536870912, 536870912, 64},  // 2^29 x 2^29 x 64 = 2^64, which reads as 0 in 64 bits
  };
  for (const auto& g : cases) {
    test_support::scratch_dir dir;
    console c;
    // The file has far too few values for these sizes. A message about the limit therefore shows
    // that the counts were judged before the values were read.
    rt::channel* unit = c.io.units.open(30, dir.write("g.r2c", "1 2\n"), rt::open_mode::read);
    tarnbeck::EnSimParam p;
    p.attCount = g.attributes;
    const std::string message =
        stop_message([&] { tarnbeck::LoadAttributeData(p, g.x, g.y, *unit); });
    EXPECT_NE(message.find("more than the 16777216 values a grid file may hold"), std::string::npos)
        << g.x << " x " << g.y << " x " << g.attributes << ": " << message;
    EXPECT_TRUE(p.attList(1).val.size() == 0) << g.x << " x " << g.y;
  }
}

// A `result` of -2 is this table's own mark for a stop, not something the parser returns; such a
// row has no `holds`.
struct grid_case {
  const char* keyword;
  const char* value;
  int result;
  std::function<bool(const tarnbeck::RainParam&)> holds;
};

TEST(R2C, ParserChains) {
  using tarnbeck::RainParam;
  // The rows reach fields kept at different levels, such as the zone inside coordSys. The two rows
  // with 0 are keywords this chain does not know; :NominalGridSize_AL is one that the watershed
  // record takes further down. An empty value gives -1 and leaves the default.
  const grid_case cases[] = {
      {":Name", "\"North basin\"", 1,
       [](const RainParam& p) {
         // RainParam has a name of its own that hides the one of its base, hence the cast. :Name
         // fills the outer one with the first word, "North", and the base keeps "Unknown".
         return p.name == "North" && static_cast<const tarnbeck::EnSimParam&>(p).name == "Unknown";
       }},
      {":AttributeUnits", "mm/h", 1, [](const RainParam& p) { return p.attributeUnits == "mm"; }},
      {":xCount", "12", 1, [](const RainParam& p) { return p.xCount == 12; }},
      {":xCount", "12.0", -2, nullptr},  // not an integer: a read error
      {":Angle", "", -1, [](const RainParam& p) { return p.angle == 0.0f; }},
      {":SurveyTime", "12:00", 1, [](const RainParam& p) { return p.surveyTime == "12:00"; }},
      {":Zone", "11", 1, [](const RainParam& p) { return p.coordSys.zone == 11; }},
      {":FileType", "r2c binary", 1, [](const RainParam& p) { return p.dataFormat == 1; }},
      {":NominalGridSize_AL", "1000", 0, [](const RainParam&) { return true; }},
      {":DeltaT", "1", 0, [](const RainParam&) { return true; }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(std::string(tc.keyword) + " " + tc.value);
    console c;
    RainParam p;
    tarnbeck::InitRainParam(p);
    const keyword_line k(tc.keyword);
    // Kept as a lambda so that the same call can run inside stop_message or directly.
    auto parse = [&] {
      return tarnbeck::ParseRainParam(c.io, p, k.keyword.view(), k.keyLen, tc.value);
    };
    if (tc.result == -2) {
      EXPECT_NE(stop_message(parse).find(tc.value), std::string::npos);
      // The row ends here because calling its empty `holds` would throw.
      continue;
    }
    EXPECT_EQ(parse(), tc.result);
    EXPECT_TRUE(tc.holds(p));
  }

  // The watershed record's own keywords, and a file of another kind.
  console c;
  tarnbeck::ShedParam shed;
  tarnbeck::InitShedParam(shed);
  // The first pair spells out its type, and the bare braces after it are converted to that type.
  // Without it the list could not be deduced.
  for (const auto& [keyword, value] : {std::pair{":nominalgridsize_al", "1000"},
                                       {":classcount", "7"},
                                       {":debuggridno", "42"},
                                       {":sourcefilename", "basin\\bow.map"}}) {
    const keyword_line k(keyword);
    EXPECT_EQ(tarnbeck::ParseShedParam(c.io, shed, k.keyword.view(), k.keyLen, value), 1);
  }
  EXPECT_EQ(shed.nominalGridSize_AL, 1000.0f);
  EXPECT_EQ(shed.classCount, 7);
  EXPECT_EQ(shed.debugGridNo, 42);
  EXPECT_EQ(shed.sourceFileName, "basin\\bow.map");
  tarnbeck::SWEParam swe;
  tarnbeck::InitSWEParam(swe);
  // The length is given by hand and has to match the keyword, colon included: 16 characters here,
  // 9 for ":filetype".
  EXPECT_EQ(tarnbeck::ParseSWEParam(c.io, swe, ":initheatdeficit", 16, "2.5"), 1);
  EXPECT_EQ(swe.initHeatDeficit, 2.5f);
  // A file type other than r2c is reported and returns -1, without a stop. The text compared next
  // is all that the console holds, so the calls before it printed nothing.
  EXPECT_EQ(tarnbeck::ParseTempParam(c.io, swe, ":filetype", 9, "tb0 ascii"), -1);
  EXPECT_EQ(c.text(), " ERROR in file:\n Expected: r2c Found: tb0\n");
}

// The nines mark what was not touched. The result is 1 once an hour was read and 0 without one. In
// a date with no time the last part is not stored: "2024/05/01" sets year and month and leaves day
// 9. In a time the last part does count, so "3:30" sets the minute. The fraction is its digits as
// a whole number, 25 for ".25".
TEST(TimeStamps, PartsThatArePresentAreSet) {
  const TimeStamp before{1999, 9, 9, 9, 9, 9, 9};
  const struct {
    const char* text;
    int result;
    TimeStamp after;
  } cases[] = {
      {"2024/05/01 03:00:00.000", 1, {2024, 5, 1, 3, 0, 0, 0}},
      {"  2024/5/1\t13:45:07.25", 1, {2024, 5, 1, 13, 45, 7, 25}},
      {"2024/05/01 3:30", 1, {2024, 5, 1, 3, 30, 9, 9}},
      {"03:00", 1, {1999, 9, 9, 3, 0, 9, 9}},
      {"17:", 1, {1999, 9, 9, 17, 9, 9, 9}},
      {"2024/05/01", 0, {2024, 5, 9, 9, 9, 9, 9}},
      {"2024/05", 0, {2024, 9, 9, 9, 9, 9, 9}},
      {"12", 0, before},
      {"", 0, before},
  };
  for (const auto& tc : cases) {
    console c;
    TimeStamp t = before;
    EXPECT_EQ(tarnbeck::ParseTimeStamp(c.io, t, tc.text), tc.result) << tc.text;
    const TimeStamp& w = tc.after;
    EXPECT_TRUE(t.year == w.year && t.month == w.month && t.day == w.day && t.hour == w.hour &&
                t.minute == w.minute && t.second == w.second && t.fraction == w.fraction)
        << tc.text << " -> " << t.year << "/" << t.month << "/" << t.day << " " << t.hour << ":"
        << t.minute << ":" << t.second << "." << t.fraction;
  }
}

// Year, month, day and hour each stop with their own number, so the message tells which part could
// not be read.
TEST(TimeStamps, UnreadableDatePartsStopWithTheirPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"20x4/05/01 03:00", "Program aborted in EF_module @ 1412"},
      {"2024/xx/01 03:00", "Program aborted in EF_module @ 1434"},
      {"2024/05/1st 03:00", "Program aborted in EF_module @ 1451"},
      {"2024/05/01 3h:00", "Program aborted in EF_module @ 1472"},
  };
  for (const auto& [text, stop] : cases) {
    console c;
    TimeStamp t{2023, 12, 31, 0, 0, 0, 0};
    EXPECT_EQ(stop_message([&] { tarnbeck::ParseTimeStamp(c.io, t, text); }), stop);
    // Built from t as the stop left it, so the printed date has to be the record's own, whichever
    // parts had already been replaced.
    const std::string last = std::string(
        rt::trim_right((rt::list_line() << "Last valid:" << t.year << t.month << t.day).str()));
    EXPECT_EQ(c.text(), " Invalid time stamp in an r2c file\n" + last + "\n") << text;
    // The diagnostic stream repeats the console text and adds the stop message, indented by one
    // blank.
    EXPECT_EQ(c.diag.str(), c.text() + " " + stop + "\n") << text;
  }
  console c;
  TimeStamp t;
  // For a bad minute the message is searched for the quoted text "3o" itself.
  EXPECT_NE(stop_message([&] { tarnbeck::ParseTimeStamp(c.io, t, "03:3o"); }).find("'3o'"),
            std::string::npos);
}

// On success the parts are used up from `rest`, which ends blank. Callers that still need the line
// have to keep a copy.
TEST(FrameLine, NumbersAndQuotedTimeStamp) {
  console c;
  tarnbeck::FrameRecord f;
  tarnbeck::InitFrameRecord(f);
  rt::text<256> rest("3   3 \"2024/05/01 03:00:00.000\"");
  EXPECT_EQ(tarnbeck::ParseFrameLine(c.io, f, ":frame", 6, rest.as_field()), 1);
  EXPECT_EQ(f.frameNumber, 3);
  EXPECT_EQ(f.stepNumber, 3);
  EXPECT_EQ(f.tStamp.year, 2024);
  EXPECT_EQ(f.tStamp.hour, 3);
  EXPECT_EQ(rest.len_trim(), 0u);

  // These lack the stamp, the time within it, everything, and the first number. The second follows
  // from ParseTimeStamp, which returns 0 for a date alone.
  for (const char* line : {"4 4", "4 4 \"2024/05/01\"", "", "\"\" 4 03:00"}) {
    rt::text<64> r(line);
    EXPECT_EQ(tarnbeck::ParseFrameLine(c.io, f, ":frame", 6, r.as_field()), -1) << line;
  }
  rt::text<64> r("1 1 03:00");
  // For another keyword the result is 0 and the text stays unread, so the line can still be
  // offered to a different parser.
  EXPECT_EQ(tarnbeck::ParseFrameLine(c.io, f, ":endframe", 9, r.as_field()), 0);
  EXPECT_EQ(r, "1 1 03:00");
}

// The end of the name decides, without regard to case or trailing blanks; ".r2c" in the middle
// does not count. "b0" is shorter than the extension and must simply give false.
TEST(FileKinds, ExtensionsInAnyCase) {
  EXPECT_TRUE(tarnbeck::IsFileTypeR2C("basin\\BASIN.R2C"));
  EXPECT_FALSE(tarnbeck::IsFileTypeR2C("basin.r2c.bak"));
  EXPECT_TRUE(tarnbeck::IsFileTypeTB0("strfw\\20240501_str.tb0   "));
  EXPECT_FALSE(tarnbeck::IsFileTypeTB0("b0"));
  tarnbeck::CoordSysParam cs;
  tarnbeck::InitCoordSysParam(cs);
  EXPECT_FALSE(tarnbeck::IsLatLong(cs));
  cs.projection = "LATLONG";
  EXPECT_TRUE(tarnbeck::IsLatLong(cs));
  // The projection has to match as a whole word, in any letter case; a name that merely begins
  // with it is refused.
  cs.projection = "LatLong2";
  EXPECT_FALSE(tarnbeck::IsLatLong(cs));
  // With a default-built stamp as the start the span is 0, even though the end is a real date.
  EXPECT_EQ(tarnbeck::TimeSpanHours(TimeStamp{}, TimeStamp{2024, 1, 1, 5, 0, 0, 0}), 0);
}

}  // namespace
