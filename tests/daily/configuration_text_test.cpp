// The turn of the year's two edits of a configuration, byte for byte.
#include "configuration_text.h"

#include <gtest/gtest.h>

namespace {

using daily::next_year_configuration;
using daily::with_entry_appended;

// One row per configuration. On accepted rows `says` is empty and not looked at.
struct next_year_case {
  const char* name;
  const char* old_text;
  const char* expected;  // nullptr: refused, with `error` holding `says`
  const char* says;
};

// The text after the last entry's path stays with it, while earlier entries and the comment lines
// behind it go. In the first case the entries of 20260101 and 20260301 leave one line, dated
// 20270102 and still ending in "last one".
TEST(NextYearConfiguration, KeepsTheHeaderAndDatesTheLastEntry) {
  // The second row holds the year twice in the output name: the folder strfw2026 must stay, and
  // tab_2026 becomes tab_2027. Its last line also gains the line end it lacked.
  const next_year_case cases[] = {
      {"crlf, two entries, a comment after them",
       "Projection     LATLONG\r\nEllipsoid      WGS84\r\nDeltaT         1\r\n"
       ":outputFile   strfw\\20260101_str.tb0\r\n..\\..\\wsc\\20260101\\ON_\r\n"
       "..\\..\\wsc\\20260301\\ON_   last one\r\n# end\r\n",
       "Projection     LATLONG\r\nEllipsoid      WGS84\r\nDeltaT         1\r\n"
       ":outputFile   strfw\\20270101_str.tb0\r\n..\\..\\wsc\\20270102\\ON_   last one\r\n",
       ""},
      {"lf, the year only in the file part, a quoted name, no end on the last line",
       "UTM\nGRS80\n11\n1\n:outputFile 'strfw2026\\tab_2026.tb0' keep\n..\\..\\wsc\\20261201\\AB_",
       "UTM\nGRS80\n11\n1\n:outputFile 'strfw2026\\tab_2027.tb0' "
       "keep\n..\\..\\wsc\\20270102\\AB_\n",
       ""},
      {"no year in the output name",
       "Cartesian\n1\n:outputFile strfw\\flows.tb0\n..\\..\\w\\20260101\\ON_\n", nullptr,
       "line 3 (:outputFile strfw\\flows.tb0)"},
      {"no output line", "LATLONG\nWGS84\n1\n..\\..\\w\\20260101\\ON_\n", nullptr,
       "no :outputFile"},
      {"no entry", "Cartesian\n1\n:outputFile strfw\\2026.tb0\n", nullptr, "no download set line"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The year is replaced in the output name, the full date in the entry; the two are separate
    // arguments and need not match.
    auto text = next_year_configuration(c.old_text, "2026", "2027", "20270102", error);
    if (c.expected) {
      // Must be an ASSERT, since the next line dereferences the result.
      ASSERT_TRUE(text) << c.name << ": " << error;
      EXPECT_EQ(*text, c.expected) << c.name;
    } else {
      EXPECT_FALSE(text) << c.name;
      EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
  }
}

// The line end is taken from the text itself: CRLF in the first case, LF in the second. The blank
// after "ON_" in the second must survive, as the old bytes are not to be trimmed.
TEST(EntryAppended, AddsOneWholeLineInTheFilesLineEnds) {
  EXPECT_EQ(with_entry_appended("a\r\n..\\..\\w\\20260101\\ON_\r\n", "..\\..\\w\\20270101\\ON_"),
            "a\r\n..\\..\\w\\20260101\\ON_\r\n..\\..\\w\\20270101\\ON_\r\n");
  // A last line without its end is ended first; its bytes stay.
  EXPECT_EQ(with_entry_appended("a\n..\\..\\w\\20260101\\ON_ ", "..\\..\\w\\20270101\\ON_"),
            "a\n..\\..\\w\\20260101\\ON_ \n..\\..\\w\\20270101\\ON_\n");
}

}  // namespace
