// Edit descriptors: the rules of the fixed-column layouts (the differential
// test against gfortran covers the breadth).
#include "runtime/edit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

namespace {

struct f_case {
  float v;
  int w, d;
  const char* want;
};

TEST(EditF, RulesOfTheTableLayout) {
  // Stars mean the text is too wide: -999.0 needs six columns, F5.1 has five. The zero before the
  // point goes first when room is short (.50 in F3.2). Exact ties go to the even digit, so 0.125
  // gives 0.12 and 2.5 gives 2.
  const f_case cases[] = {
      {-999.0f, 5, 0, "-999."},         {0.5f, 5, 2, " 0.50"},
      {-999.0f, 5, 1, "*****"},         {-999.0f, 11, 3, "   -999.000"},
      {12.3456f, 11, 3, "     12.346"}, {0.5f, 3, 2, ".50"},
      {0.125f, 5, 2, " 0.12"},          {0.25f, 5, 1, "  0.2"},
      {2.5f, 6, 0, "    2."},           {-0.001f, 5, 2, "-0.00"},
      {-0.0f, 6, 2, " -0.00"},          {0.0f, 12, 2, "        0.00"},
      {1.0e20f, 11, 3, "***********"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(rt::edit_f(c.v, c.w, c.d), c.want) << c.v << " F" << c.w << "." << c.d;
}

TEST(EditE, RulesOfTheTableLayout) {
  EXPECT_EQ(rt::edit_e(12.5f, 12, 6), "0.125000E+02");
  // The minus takes the column of the leading zero; at width 10 with 3 digits, below, both fit.
  EXPECT_EQ(rt::edit_e(-12.5f, 12, 6), "-.125000E+02");
  EXPECT_EQ(rt::edit_e(0.0f, 12, 6), "0.000000E+00");
  EXPECT_EQ(rt::edit_e(1.0e-30f, 10, 3), " 0.100E-29");
  EXPECT_EQ(rt::edit_e(-0.0f, 10, 3), "-0.000E+00");
}

TEST(EditI, WidthAndMinimumDigits) {
  EXPECT_EQ(rt::edit_i(7, 4, 4), "0007");
  EXPECT_EQ(rt::edit_i(5, 2, 2), "05");
  EXPECT_EQ(rt::edit_i(-5, 4), "  -5");
  EXPECT_EQ(rt::edit_i(12345, 4), "****");
  EXPECT_EQ(rt::edit_i(17, 16), "              17");
}

// Narrow fields are built by a fast routine, wide ones (over 48 columns) by
// the general one: both must agree on every value.
TEST(EditF, NarrowAndWideFieldsAgree) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<std::uint32_t> bits;
  std::uniform_real_distribution<double> expo(-9.0, 10.0);
  for (int i = 0; i < 100000; ++i) {
    // Odd turns take any bit pattern, infinities and NaNs included; even turns take magnitudes
    // from 1e-9 to 1e10, every second one negative.
    float v = i % 2 ? std::bit_cast<float>(bits(rng))
                    : static_cast<float>(std::pow(10.0, expo(rng)) * (i % 4 == 0 ? -1 : 1));
    for (int d : {0, 1, 3, 7, 8}) {
      const std::string narrow = rt::edit_f(v, 24, d);
      const std::string wide = rt::edit_f(v, 60, d);
      // A value may overflow 24 columns and still fit 60, as 1e30 with 7 decimals does at 39
      // columns, so such pairs are not comparable.
      if (narrow.find('*') != std::string::npos) continue;
      // The fields are right-aligned, so the wide one has 60 - 24 = 36 more blanks in front.
      ASSERT_EQ(wide, std::string(36, ' ') + narrow)
          << std::bit_cast<std::uint32_t>(v) << " d=" << d;
    }
  }
}

}  // namespace
