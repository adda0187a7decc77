// The clock's date and time texts, and the day of the year.
#include "date_time.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "julian_day.h"

namespace {

TEST(DateTime, OneClockReadingGivesBothTexts) {
  struct clock_case {
    rt::clock_reading now;
    const char* cday;
    const char* time;
  };
  const clock_case cases[] = {
      {{2024, 12, 31, 23, 59, 59, 999}, "20241231", "235959.999"},
      {{2025, 1, 2, 3, 4, 5, 6}, "20250102", "030405.006"},
      {{2024, 2, 29, 0, 0, 0, 0}, "20240229", "000000.000"},
  };
  std::ostringstream out;
  std::istringstream in;
  rt::context io(out, in);
  for (const auto& c : cases) {
    int readings = 0;
    io.clock = [&] {
      ++readings;
      return c.now;
    };
    rt::text<8> cday;
    rt::text<10> time;
    tarnbeck::date_time(io, cday, time);
    EXPECT_EQ(cday.view(), c.cday);
    EXPECT_EQ(time.view(), c.time);
    EXPECT_EQ(readings, 1);
  }
}

TEST(JulianDay, DayOfTheYear) {
  struct day_case {
    int year, month, day, want;
  };
  const day_case cases[] = {
      {2023, 3, 1, 60},
      {2024, 3, 1, 61},
      {2024, 2, 29, 60},
      {2024, 12, 31, 366},
      {2023, 12, 31, 365},
      {2024, 1, 1, 1},
      {2024, 1, 0, 1},
      {2024, 1, -40, 1},
      {2100, 3, 1, 61},
      {1900, 3, 1, 61},
      {2023, 2, 31, 62},
      {2024, 2, 1, 32},
      // Months 13 to 24 repeat the year, leap day included from 13 on.
      {2024, 13, 1, 2},
      {2023, 15, 1, 60},
      {2024, 15, 1, 61},
      {2024, 24, 31, 366},
      // No such month: a day no date gives.
      {2024, 0, 10, 0},
      {2024, 25, 10, 0},
      {2024, -3, 10, 0},
      // A day read from a damaged record does not overflow.
      {2024, 12, INT_MAX, INT_MAX},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tarnbeck::julian_day(c.year, c.month, c.day), c.want)
        << c.year << "/" << c.month << "/" << c.day;
}

}  // namespace
