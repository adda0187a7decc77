// Day of the year from the table of first days of the months.
#include "julian_day.h"

#include <climits>
#include <cstdint>

namespace tarnbeck {

namespace {
// First day of each month in a common year, given twice.
constexpr int ju_mon[24] = {1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335,
                            1, 32, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
}  // namespace

int julian_day(int year, int month, int day) {
  if (month < 1 || month > 24) return 0;
  // In 64 bits: a day read from a damaged record may lie near the integer limits.
  std::int64_t result = std::int64_t{day} + ju_mon[month - 1] - 1;
  if (result < 1) result = 1;
  if (year % 4 == 0 && month >= 3) ++result;
  return result > INT_MAX ? INT_MAX : static_cast<int>(result);
}

}  // namespace tarnbeck
