// The other table kinds: their column parsers add coefficient or value lists
// to the table column parser, and their header parsers are the table's.
#include <gtest/gtest.h>

#include "EF_Module.h"
#include "test_support.h"

namespace {

using test_support::console;
using test_support::keyword_line;

// Runs one header line through the parser a test hands in and gives back the parser's result.
// Record is deduced apart from the parser's type, so one record can go to the parsers of several
// kinds: a course record is also read by the Rag and Lvl parsers below.
template <typename Record, typename Parser>
int parse(console& c, Parser parser, Record& r, std::string_view keyword, std::string_view value) {
  const keyword_line k(keyword);
  return parser(c.io, r, k.keyword.view(), k.keyLen, value);
}

TEST(TableKinds, ReservoirCoefficients) {
  console c;
  tarnbeck::ResvColumnMetaData m;
  tarnbeck::InitResvColumnMetaData(m);
  const auto resv = tarnbeck::ParseResvColumnMetaData;
  EXPECT_EQ(parse(c, resv, m, ":Coeff1", "0.1234567890123 2 3 4"), 1);
  // The value has more digits than a float keeps. Coefficient 7 matches the literal with the f
  // suffix, so it was rounded to single precision, while coefficient 1 matches the double.
  EXPECT_EQ(parse(c, resv, m, ":COEFF7", "0.1234567890123 6 7 8"), 1);
  EXPECT_EQ(m.colCount, 4);
  EXPECT_EQ(m.colCoeff1(1), 0.1234567890123);  // kept in double precision
  EXPECT_EQ(m.colCoeff7(1), 0.1234567890123f);
  EXPECT_EQ(m.colCoeff7(4), 8.0f);
  // 1e300 is far beyond a float's largest value, about 3.4e38, so an exact match needs a double.
  EXPECT_EQ(parse(c, resv, m, ":Coeff5", "1e300"), 1);
  EXPECT_EQ(m.colCoeff5(1), 1e300);
  EXPECT_EQ(parse(c, resv, m, ":Coeff8", "1 2"), 0);
  EXPECT_EQ(parse(c, resv, m, ":Coeff1", ""), -1);
  EXPECT_EQ(parse(c, resv, m, ":ColumnName", "Lake_A Lake_B"), 1);
  // The count follows the list read last: four after the coefficients, two after these names.
  EXPECT_EQ(m.colCount, 2);
  EXPECT_EQ(m.colName(2), "Lake_B");
}

TEST(TableKinds, ValueListOnlyWhereTheKindHasOne) {
  console c;
  tarnbeck::CourseColumnMetaData course;
  tarnbeck::DivColumnMetaData div;
  tarnbeck::ResvInColumnMetaData resv_in;
  // 0 says that the keyword is not one of this kind's, which differs from the -1 given for a known
  // keyword with an empty value.
  EXPECT_EQ(parse(c, tarnbeck::ParseCourseColumnMetaData, course, ":Value1", "1 2"), 0);
  EXPECT_EQ(parse(c, tarnbeck::ParseRagColumnMetaData, course, ":Coeff1", "1 2"), 0);
  EXPECT_EQ(parse(c, tarnbeck::ParseLvlColumnMetaData, course, ":Elevation", "1 2"), 1);
  EXPECT_EQ(parse(c, tarnbeck::ParseDivColumnMetaData, div, ":Value1", "1 2 3"), 1);
  EXPECT_EQ(div.colValue1(3), 3.0f);
  EXPECT_EQ(parse(c, tarnbeck::ParseResvInColumnMetaData, resv_in, ":Value1", "4"), 1);
  EXPECT_EQ(resv_in.colCount, 1);
  EXPECT_EQ(parse(c, tarnbeck::ParseDivColumnMetaData, div, ":ColumnType", "float"), 1);
  EXPECT_EQ(div.colCount, 1);
}

TEST(TableKinds, HeadersAreTableHeaders) {
  console c;
  tarnbeck::ResvParam p;
  tarnbeck::InitResvParam(p);
  EXPECT_EQ(p.coordSys.projection, "Cartesian");
  EXPECT_EQ(parse(c, tarnbeck::ParseResvParam, p, ":DeltaT", "24"), 1);
  EXPECT_EQ(parse(c, tarnbeck::ParseTemp2Param, p, ":Zone", "12"), 1);
  EXPECT_EQ(parse(c, tarnbeck::ParseLvlParam, p, ":RoutingDeltaT", "1"), 0);
  // The value set by the Resv parser is still there after two other parsers have worked on the
  // same record.
  EXPECT_EQ(p.deltaT, 24);
  EXPECT_EQ(p.coordSys.zone, 12);
}

}  // namespace
