// The 366 calendar days over which HYDAT's daily flows are gathered (the UTC
// day of an hour, leap years and months' lengths are common/shared/calendar.h's).
#pragma once

#include <cstdint>
#include <string>

#include "calendar.h"

namespace report {

using tarnbeck::day_of_hour;
using tarnbeck::days_in_month;
using tarnbeck::leap;

// Calendar days, 29 February included: 1 January is 0, 29 February 59, 31 December 365.
inline constexpr int calendar_days = 366;
inline constexpr int feb28 = 58, feb29 = 59;

// Calendar index of a month's day (1-based both).
int calendar_index(int month, int day);
// Calendar index of a day counted from 1970-01-01.
int calendar_index_of_day(std::int64_t day);
// "29 February" of a calendar index.
std::string calendar_text(int calendar);

}  // namespace report
