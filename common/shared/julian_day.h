// julian_day: the day of the year of a calendar date.
#pragma once

namespace tarnbeck {

// Day of the year of year/month/day: day + first day of the month - 1, at
// least 1, plus one from March on in years divisible by 4 (every such year
// counts as a leap year, 1900 and 2100 included). Months 13 to 24 repeat
// months 1 to 12, leap day included. The day is not checked against the
// length of the month (31 February gives 62).
//
// A month outside 1 to 24 has no first day: the result is then 0, a value no
// date gives, so that a caller that keeps only days from 1 on passes such a
// date over instead of using a day taken from nowhere.
int julian_day(int year, int month, int day);

}  // namespace tarnbeck
