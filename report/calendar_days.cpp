// The 366 calendar days.
#include "calendar_days.h"

#include "EF_ParseUtilities.h"

namespace report {

int calendar_index(int month, int day) {
  // Days before each month in a leap year, so 1 March is 60 in every year and a common year just
  // skips 59. A month outside 1 to 12 would read past the table.
  static constexpr int first[] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  return first[month - 1] + day - 1;
}

int calendar_index_of_day(std::int64_t day) {
  std::int32_t y = 0, m = 0, d = 0;
  tarnbeck::GDate(static_cast<std::int32_t>(tarnbeck::JDate(1970, 1, 1) + day), y, m, d);
  return calendar_index(m, d);
}

std::string calendar_text(int calendar) {
  static constexpr const char* months[] = {"January",   "February", "March",    "April",
                                           "May",       "June",     "July",     "August",
                                           "September", "October",  "November", "December"};
  // Stops at the last month whose first day is not after the index: for 59, March begins at 60, so
  // February stays and 59 - 31 + 1 gives 29.
  int month = 1;
  while (month < 12 && calendar_index(month + 1, 1) <= calendar) ++month;
  return std::to_string(calendar - calendar_index(month, 1) + 1) + " " + months[month - 1];
}

}  // namespace report
