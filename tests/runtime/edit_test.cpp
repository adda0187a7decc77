#include "runtime/edit.h"

#include <gtest/gtest.h>

namespace {

struct f_case {
  float v;
  int w, d;
  const char* want;
};

TEST(EditF, RulesOfTheTableLayout) {
  const f_case cases[] = {
      {-999.0f, 5, 0, "-999."},   {0.5f, 5, 2, " 0.50"},        {-999.0f, 5, 1, "*****"},
      {-999.0f, 11, 3, "   -999.000"}, {12.3456f, 11, 3, "     12.346"}, {0.5f, 3, 2, ".50"},
      {0.125f, 5, 2, " 0.12"},    {0.25f, 5, 1, "  0.2"},       {2.5f, 6, 0, "    2."},
      {-0.001f, 5, 2, "-0.00"},   {-0.0f, 6, 2, " -0.00"},      {0.0f, 12, 2, "        0.00"},
      {1.0e20f, 11, 3, "***********"},
  };
  for (const auto& c : cases) EXPECT_EQ(rt::edit_f(c.v, c.w, c.d), c.want) << c.v << " F" << c.w << "." << c.d;
}

TEST(EditE, RulesOfTheTableLayout) {
  EXPECT_EQ(rt::edit_e(12.5f, 12, 6), "0.125000E+02");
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

}  // namespace
