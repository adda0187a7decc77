// Fixed-width text fields: padding, cutting, comparison and 1-based positions.
#include "runtime/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each value goes through both the rt::text constructor and rt::assign on a plain array, so the
// two routes have to agree. Leading blanks and tabs count as ordinary characters: "  ab" keeps its
// two blanks and gains one pad blank to fill five.
TEST(TextField, AssignPadsOrCutsOnTheRight) {
  struct c {
    const char* value;
    const char* field;  // the 5 characters held
  };
  const c cases[] = {
      {"", "     "},     {"ab", "ab   "},   {"abcde", "abcde"}, {"abcdefg", "abcde"},
      {"  ab", "  ab "}, {"ab  ", "ab   "}, {"a\tb", "a\tb  "},
  };
  for (const auto& k : cases) {
    rt::text<5> t(k.value);
    EXPECT_EQ(t.view(), k.field) << '"' << k.value << '"';
    char raw[5];
    // The array has no room for a terminating null, so the view below is built with an explicit
    // length of 5.
    rt::assign(raw, sizeof raw, k.value);
    EXPECT_EQ(std::string_view(raw, 5), k.field) << '"' << k.value << '"';
  }
  // Between widths: a wider field pads, a narrower one cuts.
  rt::text<3> narrow = rt::text<5>("abcde");
  rt::text<7> wide = rt::text<5>("abc");
  EXPECT_EQ(narrow.view(), "abc");
  EXPECT_EQ(wide.view(), "abc    ");
  // Assigning a field its own contents shifted (overlapping) is safe.
  rt::text<6> t("abcdef");
  // The source view points into t's own storage. "cdef" has to reach positions 1 to 4 before
  // positions 5 and 6 are blanked, because blanking first would wipe "ef" from the source.
  rt::assign(t.c.data(), 6, t.view().substr(2));
  EXPECT_EQ(t.view(), "cdef  ");
}

TEST(TextField, ComparisonIgnoresTrailingBlanksOnly) {
  struct c {
    const char* a;
    const char* b;
    bool same;
  };
  const c cases[] = {
      {"abc", "abc   ", true}, {"", "    ", true},    {"abc", " abc", false},
      {"abc", "ABC", false},   {"ab c", "ab", false}, {"abc\t", "abc", false},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(rt::same_text(k.a, k.b), k.same) << '"' << k.a << "\" vs \"" << k.b << '"';
    EXPECT_EQ(rt::text<8>(k.a) == k.b, k.same) << '"' << k.a << "\" vs \"" << k.b << '"';
  }
  // The widths differ here, so only the trimmed contents can decide; the next line shows that a
  // longer text is not cut to the narrower width before comparing.
  EXPECT_TRUE(rt::text<4>("ab") == rt::text<9>("ab"));
  EXPECT_FALSE(rt::text<4>("abcd") == rt::text<9>("abcde"));
}

TEST(TextField, TrimmingAndLengths) {
  EXPECT_EQ(rt::len_trim("ab  "), 2u);
  EXPECT_EQ(rt::len_trim("    "), 0u);
  EXPECT_EQ(rt::len_trim(" a"), 2u);
  EXPECT_EQ(rt::trim_left("  a b "), "a b ");
  EXPECT_EQ(rt::trim_right("  a b "), "  a b");
  rt::text<10> t("05EC005");
  EXPECT_EQ(t.len_trim(), 7u);
  EXPECT_EQ(t.trimmed(), "05EC005");
  EXPECT_EQ(t.str(), "05EC005");
}

TEST(TextField, PositionsCountFromOne) {
  struct c {
    std::size_t first, last;
    const char* want;
  };
  // Both ends are inclusive and are clipped to the text. 6..20 stops at position 7 and gives "05",
  // and 0..2 gives positions 1 and 2. A range that starts past the end or runs backwards gives an
  // empty text.
  const c cases[] = {
      {1, 3, "05E"}, {3, 3, "E"}, {5, 7, "005"}, {6, 20, "05"},  // cut at the end
      {0, 2, "05"},  {8, 9, ""},  {4, 3, ""},
  };
  for (const auto& k : cases)
    EXPECT_EQ(rt::sub("05EC005", k.first, k.last), k.want) << k.first << ".." << k.last;
  rt::text<7> t("05EC005");
  EXPECT_EQ(t.sub(1, 3), "05E");
  EXPECT_EQ(t(4), 'C');
  t(4) = 'X';
  EXPECT_EQ(t, "05EX005");
}

}  // namespace
