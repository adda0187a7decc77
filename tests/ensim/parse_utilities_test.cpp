// The text routines the header parsers take their lines apart with.
#include <gtest/gtest.h>

#include <string>

#include "EF_ParseUtilities.h"

namespace {

using tarnbeck::CountWords;
using tarnbeck::SplitLine;

// `words` is the return value: 0 for a blank line, 1 for a keyword alone, 2 when something follows
// it, however many words that is.
struct split_case {
  const char* line;
  int words;
  const char* keyword;
  const char* value;
};

TEST(SplitLine, FirstWordOrQuotedPhraseAndTheRest) {
  // On a blank line both fields keep what they had, which is what "old" shows. A phrase counts as
  // one word when the quote opens the line; quotes in the value are kept as they are. A quote that
  // is never closed turns into a blank, so the keyword becomes " open" and ends at the next blank.
  const split_case cases[] = {
      {"   ", 0, "old", "old"},
      {"", 0, "old", "old"},
      {"  :Name   Bow River   ", 2, ":Name", "Bow River"},
      {":Name\tBow", 2, ":Name", "Bow"},
      {" \t:Zone 11\t", 2, ":Zone", "11"},
      {":EndHeader", 1, ":EndHeader", ""},
      {"\"Bow River\" at Banff", 2, "Bow River", "at Banff"},
      {"\"Bow River\"", 1, "Bow River", ""},
      {"\"\"", 1, "", ""},
      {"\"open quote words", 2, " open", "quote words"},
      {"\"open", 1, " open", ""},
      {"\"Bow\"River flows", 2, "Bow", "River flows"},
      {":Name \"a b\" c", 2, ":Name", "\"a b\" c"},
  };
  for (const auto& c : cases) {
    rt::text<32> keyword("old"), value("old");
    EXPECT_EQ(SplitLine(c.line, keyword.as_field(), value.as_field()), c.words) << c.line;
    EXPECT_EQ(keyword.str(), c.keyword) << c.line;
    EXPECT_EQ(value.str(), c.value) << c.line;
  }
}

// The rest may be written back into the field the line came from, so a caller can take a line
// apart word by word with one buffer.
TEST(SplitLine, CutsToTheFieldsAndMayOverwriteItsInput) {
  rt::text<4> keyword;
  rt::text<64> rest(":Frame 3 4 \"2024/05/01 03:00\"");
  // The keyword field holds four characters, so ":Frame" is cut to ":Fra". The rest still starts
  // after the whole word, not at the "me" that did not fit.
  EXPECT_EQ(SplitLine(rest.view(), keyword.as_field(), rest.as_field()), 2);
  EXPECT_EQ(keyword, ":Fra");
  EXPECT_EQ(rest, "3 4 \"2024/05/01 03:00\"");
  EXPECT_EQ(SplitLine(rest.view(), keyword.as_field(), rest.as_field()), 2);
  EXPECT_EQ(keyword, "3");
  EXPECT_EQ(rest, "4 \"2024/05/01 03:00\"");
}

// Quotes and commas mean nothing here: "A B" in quotes counts as two words, and "1.0,2.0" as one.
// The count can therefore differ from the way SplitLine divides the same line.
TEST(CountWords, RunsOfNonBlanks) {
  const std::pair<const char*, int> cases[] = {
      {"", 0},          {"    ", 0},      {"a", 1},         {"  :Name   Bow River  ", 3},
      {"a\tb\t\tc", 3}, {"\"A B\" C", 3}, {"1.0,2.0 3", 2},
  };
  for (const auto& [line, n] : cases) EXPECT_EQ(CountWords(line), n) << line;
}

TEST(SplitLineAndCountWords, SeeOnlyTheFirst98304Characters) {
  // The x is character 98304, the last one seen, and the y falls outside, so the keyword comes out
  // as "x".
  const std::string at_the_edge = std::string(98303, ' ') + "xy";
  EXPECT_EQ(CountWords(at_the_edge), 1);
  rt::text<8> keyword, value;
  EXPECT_EQ(SplitLine(at_the_edge, keyword.as_field(), value.as_field()), 1);
  EXPECT_EQ(keyword, "x");
  const std::string past_the_edge = std::string(98304, ' ') + "word";
  EXPECT_EQ(CountWords(past_the_edge), 0);
  EXPECT_EQ(SplitLine(past_the_edge, keyword.as_field(), value.as_field()), 0);
}

TEST(InPlaceRoutines, ChangeOnlyWhatTheyNameAndSayWhetherTheyDid) {
  struct in_place_case {
    bool (*routine)(rt::field);
    const char* before;
    const char* after;
    bool changed;
  };
  // A final tab becomes a blank that the padded text no longer shows, so "a\tb\t" reads as "a b".
  // Lower-casing touches ASCII letters and leaves the bytes of an accented letter alone. Deslash
  // blanks the forward slash and byte 1C but keeps the backslash. Its input literal is split
  // because the "c" would otherwise join the hex escape.
  const in_place_case cases[] = {
      {tarnbeck::Detab, "a\tb\t", "a b", true},
      {tarnbeck::Detab, "no tabs", "no tabs", false},
      {tarnbeck::ToLowerCase, ":ColumnMetaData", ":columnmetadata", true},
      {tarnbeck::ToLowerCase, "tb0", "tb0", false},
      {tarnbeck::ToLowerCase, "\xc3\x89T\xc3\x89", "\xc3\x89t\xc3\x89", true},
      {tarnbeck::Deslash,
       "a/b\x1c"
       "c\\d",
       "a b c\\d", true},
      {tarnbeck::Deslash, "a\\b", "a\\b", false},
  };
  for (const auto& c : cases) {
    rt::text<20> t(c.before);
    EXPECT_EQ(c.routine(t.as_field()), c.changed) << c.before;
    EXPECT_EQ(t.str(), c.after) << c.before;
  }
}

// A true result speaks of the characters, not of a readable number: an empty text and "1-2" both
// pass. Blanks are allowed at the end but not in front, and an exponent is refused.
TEST(IsNumber, AnyMixOfDigitsPointsAndSigns) {
  for (const char* yes : {"-999.", "12", "+3.5", "", "   ", "1-2", "...", "+", "12   "})
    EXPECT_TRUE(tarnbeck::IsNumber(yes)) << yes;
  for (const char* no : {"1.0E3", "Flow", "1,2", "1 2", " 1"})
    EXPECT_FALSE(tarnbeck::IsNumber(no)) << no;
}

TEST(ExtractFileNameRoot, LastSlashSeparatedComponent) {
  // A blank separates just as a slash does, so "a b\\c" gives "b\\c"; a backslash does not
  // separate. When no component is found the result is 0 and the field keeps its old text.
  const std::tuple<const char*, int, const char*> cases[] = {
      {"data/basin/bsn.r2c", 1, "bsn.r2c"},
      {"  basin\\bsn.r2c", 1, "basin\\bsn.r2c"},
      {"c:\\My Data/x.tb0", 1, "x.tb0"},
      {"a b\\c", 1, "b\\c"},
      {"", 0, "old"},
      {"//", 0, "old"},
  };
  for (const auto& [path, result, root] : cases) {
    rt::text<16> r("old");
    EXPECT_EQ(tarnbeck::ExtractFileNameRoot(path, r.as_field()), result) << path;
    EXPECT_EQ(r.str(), root) << path;
  }
}

TEST(JulianDays, KnownDayAndInverseOverTwoCenturies) {
  // This one known day fixes the absolute numbering. The loop below takes its start from JDate
  // itself and could not notice a constant shift.
  EXPECT_EQ(tarnbeck::JDate(2000, 1, 1), 2451545);
  std::int32_t y = 0, m = 0, d = 0;
  tarnbeck::GDate(2451545, y, m, d);
  EXPECT_EQ(y * 10000 + m * 100 + d, 20000101);
  // Consecutive calendar days are consecutive day numbers, and GDate inverts JDate.
  const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int32_t expected = tarnbeck::JDate(1900, 1, 1);
  for (int year = 1900; year <= 2100; ++year) {
    // The full Gregorian rule matters for this range, which has 1900 and 2100 as common years and
    // 2000 as a leap year.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (int month = 1; month <= 12; ++month) {
      const int days = month_days[month - 1] + (month == 2 && leap ? 1 : 0);
      // `expected` runs on across months and years without being reset, so a gap at a month's end,
      // such as from 28 February to 1 March 1900, fails at once.
      for (int day = 1; day <= days; ++day, ++expected) {
        ASSERT_EQ(tarnbeck::JDate(year, month, day), expected)
            << year << "-" << month << "-" << day;
        tarnbeck::GDate(expected, y, m, d);
        ASSERT_EQ(y * 10000 + m * 100 + d, year * 10000 + month * 100 + day);
      }
    }
  }
}

}  // namespace
