// The calendar's lengths, the day of an hour count, and the dates and stamps
// in the programs' names and logs.
#include "calendar.h"

#include <gtest/gtest.h>

namespace {

// The rows cover each branch of the Gregorian rule: 2024 is divisible by 4, 2000 by 400, while
// 1900 and 2100 are century years without a leap day.
TEST(Calendar, GregorianLeapYearsAndMonthLengths) {
  struct row {
    int year;
    bool leap;
  };
  for (const row r : {row{2024, true}, row{2026, false}, row{2000, true}, row{1900, false},
                      row{2100, false}}) {
    EXPECT_EQ(tarnbeck::leap(r.year), r.leap) << r.year;
    EXPECT_EQ(tarnbeck::days_in_month(r.year, 2), r.leap ? 29 : 28) << r.year;
  }
  EXPECT_EQ(tarnbeck::days_in_month(2026, 1), 31);
  EXPECT_EQ(tarnbeck::days_in_month(2026, 4), 30);
  EXPECT_EQ(tarnbeck::days_in_month(2026, 12), 31);
  EXPECT_EQ(tarnbeck::day_of_year({2024, 12, 31}), 366);
  // 31 + 28 + 1 = 60, as 2100 has no 29 February. The tests of tarnbeck::julian_day expect 61 for
  // this date, so the two functions are not interchangeable.
  EXPECT_EQ(tarnbeck::day_of_year({2100, 3, 1}), 60);
  EXPECT_EQ(tarnbeck::day_of_year({2027, 1, 1}), 1);
}

TEST(Calendar, TheDayOfAnHourRoundsDownAlsoBeforeTheStart) {
  struct row {
    std::int64_t hour, day;
  };
  // Plain integer division rounds toward zero and would put hour -1 in day 0 and hour -25 in day
  // -1; the expected days are -1 and -2.
  for (const row r : {row{0, 0}, row{23, 0}, row{24, 1}, row{-1, -1}, row{-24, -1}, row{-25, -2}})
    EXPECT_EQ(tarnbeck::day_of_hour(r.hour), r.day) << r.hour;
}

TEST(Calendar, DatesAndStampsAreZeroFilledAndReadBack) {
  const rt::clock_reading c{2027, 1, 2, 3, 4, 5, 600};
  EXPECT_EQ(tarnbeck::date_text(c), "20270102");
  EXPECT_EQ(tarnbeck::stamp_text(c), "2027-01-02 03:04:05");
  const auto d = tarnbeck::date_of_text("20240229");
  // A fatal check, because the lines below dereference d.
  ASSERT_TRUE(d);
  EXPECT_EQ(tarnbeck::date_text(*d), "20240229");
  EXPECT_EQ(tarnbeck::date_text(*d + std::chrono::days(1)), "20240301");
  for (const char* wrong : {"20260229", "20261301", "2026121", "202612170", "2026-1217", ""})
    EXPECT_FALSE(tarnbeck::date_of_text(wrong)) << wrong;
}

}  // namespace
