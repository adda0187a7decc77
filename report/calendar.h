// The report's calendar: the UTC day of an hour, months and leap years, and
// the 366 calendar days over which HYDAT's daily flows are gathered.
#pragma once

#include <cstdint>
#include <string>

namespace report {

// Calendar days, 29 February included: 1 January is 0, 29 February 59, 31 December 365.
inline constexpr int calendar_days = 366;
inline constexpr int feb28 = 58, feb29 = 59;

// The day (from 1970-01-01) of an hour counted from 1970-01-01 00:00 UTC.
std::int64_t day_of_hour(std::int64_t hour);

bool leap(int year);
int days_in_month(int year, int month);

// Calendar index of a month's day (1-based both).
int calendar_index(int month, int day);
// Calendar index of a day counted from 1970-01-01.
int calendar_index_of_day(std::int64_t day);
// "29 February" of a calendar index.
std::string calendar_text(int calendar);

}  // namespace report
