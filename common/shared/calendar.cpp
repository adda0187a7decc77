// The calendar's lengths, days of hours, and the dates and stamps (calendar.h).
#include "calendar.h"

#include <algorithm>
#include <cstdio>

namespace tarnbeck {

bool leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month indexes the array directly, so it must be 1 to 12.
  return month == 2 && leap(year) ? 29 : days[month - 1];
}

// Rounds down, where plain division would put hour -1 in day 0. Hour -1 gives -(24 / 24) = -1,
// hour -24 gives -(47 / 24) = -1, and hour -25 gives -(48 / 24) = -2.
std::int64_t day_of_hour(std::int64_t hour) {
  return hour >= 0 ? hour / 24 : -((-hour + 23) / 24);
}

int day_of_year(const rt::clock_reading& c) {
  using namespace std::chrono;
  const sys_days d = year_month_day{year(c.year), month(static_cast<unsigned>(c.month)),
                                    day(static_cast<unsigned>(c.day))};
  const sys_days first = year_month_day{year(c.year), January, day(1)};
  // The difference counts from 0, hence the 1: for 1 March 2024 it is 31 + 29 = 60, which makes
  // day 61.
  return static_cast<int>((d - first).count()) + 1;
}

std::string date_text(const rt::clock_reading& c) {
  char b[16];
  std::snprintf(b, sizeof b, "%04d%02d%02d", c.year, c.month, c.day);
  return b;
}

std::string date_text(std::chrono::sys_days d) {
  const std::chrono::year_month_day ymd{d};
  rt::clock_reading c;
  c.year = static_cast<int>(ymd.year());
  c.month = static_cast<int>(unsigned(ymd.month()));
  c.day = static_cast<int>(unsigned(ymd.day()));
  // Goes through the other overload, so that both write the same form.
  return date_text(c);
}

std::optional<std::chrono::sys_days> date_of_text(std::string_view yyyymmdd) {
  // Requiring eight digits rules out signs and blanks, and keeps num below from overflowing.
  if (yyyymmdd.size() != 8 ||
      !std::all_of(yyyymmdd.begin(), yyyymmdd.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  auto num = [&](std::size_t at, std::size_t n) {
    int v = 0;
    for (char c : yyyymmdd.substr(at, n)) v = v * 10 + (c - '0');
    return v;
  };
  const std::chrono::year_month_day d{std::chrono::year(num(0, 4)),
                                      std::chrono::month(static_cast<unsigned>(num(4, 2))),
                                      std::chrono::day(static_cast<unsigned>(num(6, 2)))};
  // Must come before the conversion, which would carry 20260230 over to 2 March instead of
  // refusing it.
  if (!d.ok()) return std::nullopt;
  return std::chrono::sys_days(d);
}

std::string stamp_text(const rt::clock_reading& c) {
  char b[32];
  std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return b;
}

}  // namespace tarnbeck
