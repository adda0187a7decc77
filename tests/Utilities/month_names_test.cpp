// IMONTH: the month number of a three-letter month name, exact case.
#include <gtest/gtest.h>

#include "driver.h"

namespace {

TEST(IMONTH, MonthNumberOfTheFirstThreeLettersInExactCase) {
  const struct {
    const char* key;
    int month;
  } cases[] = {{"Jan", 1},     {"Feb", 2},  {"Jun", 6}, {"Jul", 7}, {"Dec", 12},
               {"January", 1}, {"Sept", 9}, {"jan", 0}, {"JAN", 0}, {"Ja", 0},
               {"", 0},        {" Jan", 0}, {"Foo", 0}};
  for (const auto& c : cases) EXPECT_EQ(rillex::IMONTH(c.key), c.month) << '"' << c.key << '"';
}

}  // namespace
