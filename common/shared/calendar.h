// calendar: the Gregorian calendar's lengths, the day of an hour count, and
// the dates and stamps the programs write in their names and logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/context.h"

namespace tarnbeck {

// Gregorian: every fourth year, but not 1900 or 2100; 2000 is one.
bool leap(int year);
// 28 to 31; month 1 to 12.
int days_in_month(int year, int month);

// The day of an hour counted from some midnight: hours 0 to 23 are day 0,
// hours -24 to -1 day -1.
std::int64_t day_of_hour(std::int64_t hour);

// The day of the year, 1 for 1 January (Gregorian leap years).
int day_of_year(const rt::clock_reading& c);

// yyyymmdd: the name of a day's download folder.
std::string date_text(const rt::clock_reading& c);
std::string date_text(std::chrono::sys_days d);
// The day a yyyymmdd text names; nothing for any other text or a day no
// calendar has (20260230).
std::optional<std::chrono::sys_days> date_of_text(std::string_view yyyymmdd);
// "yyyy-mm-dd hh:mm:ss": the stamp of a log line.
std::string stamp_text(const rt::clock_reading& c);

}  // namespace tarnbeck
