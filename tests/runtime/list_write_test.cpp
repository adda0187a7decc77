// Free-format output lines: the leading blank, adjacent texts, numbers in
// right-aligned fields of their own, flags as T and F.
#include "runtime/list_write.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

TEST(ListLine, Layout) {
  struct c {
    rt::list_line line;
    const char* want;
  };
  const c cases[] = {
      {rt::list_line(), " "},
      {rt::list_line() << "Loop through stations:", " Loop through stations:"},
      {rt::list_line() << "ab"
                       << "cd" << rt::text<4>("ef"),
       " abcdef  "},
      {rt::list_line() << "# stations =" << 5, " # stations =           5"},
      {rt::list_line() << 5 << "x", "            5 x"},
      {rt::list_line() << 5 << 6, "            5           6"},
      {rt::list_line() << -999.0f, "          -999.0"},
      {rt::list_line() << "q=" << 2.5f << "m", " q=            2.5 m"},
      {rt::list_line() << true << false << "x", "  T F x"},
      {rt::list_line() << std::int64_t{-2147483648}, "  -2147483648"},
  };
  for (const auto& k : cases) EXPECT_EQ(k.line.str(), k.want);
}

// A number never loses its blank to the text before it, nor turns into
// asterisks when it is longer than its usual field.
TEST(ListLine, LongNumbersWidenTheirField) {
  const std::string big = (rt::list_line() << "n" << std::int64_t{-1234567890123456789}).str();
  EXPECT_EQ(big, " n -1234567890123456789");
  const std::string tiny = (rt::list_line() << "x" << -1.17549435e-38f).str();
  EXPECT_EQ(tiny, " x -1.1754944E-38");
  const float longest = -0.000123456789f;  // nine significant digits in fixed form
  const std::string l = (rt::list_line() << "x" << longest).str();
  ASSERT_GE(l.size(), 3u);
  EXPECT_EQ(l.substr(0, 3), " x ");
  EXPECT_EQ(l.find('*'), std::string::npos);
}

TEST(ListLine, RealsShowTheShortestTextThatReadsBack) {
  struct c {
    float v;
    const char* want;
  };
  const c cases[] = {
      {0.0f, "0.0"},        {1.0f, "1.0"},
      {0.1f, "0.1"},        {5.678f, "5.678"},
      {-999.0f, "-999.0"},  {1.0e9f, "1.0E+09"},
      {1.5e-5f, "1.5E-05"}, {std::numeric_limits<float>::infinity(), "Infinity"},
  };
  for (const auto& k : cases) EXPECT_EQ(rt::real_text(k.v), k.want) << k.v;
}

}  // namespace
