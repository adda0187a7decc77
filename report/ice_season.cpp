// The ice season of a station.
#include "ice_season.h"

namespace report {

// Folds calendar days onto a 365-day circle and sums flows and ice marks over the window around a
// day. ice_window_days marks in advance the days those sums will read, so both must use the same
// folding and half window.
int day_of_365(int calendar) {
  return calendar < feb29 ? calendar : calendar == feb29 ? feb28 : calendar - 1;
}

bool in_ice_season(const ice_counts& n, int calendar) {
  const int day = day_of_365(calendar);
  int flows = 0, ice = 0;
  for (int k = -ice_half_window; k <= ice_half_window; ++k) {
    // Adding year_days keeps the remainder from going negative: day 0 with k = -3 gives 362.
    const int d = (day + k + year_days) % year_days;
    flows += n.flows[static_cast<std::size_t>(d)];
    ice += n.ice[static_cast<std::size_t>(d)];
  }
  return flows > 0 && 2 * ice >= flows;
}

std::array<bool, year_days> ice_window_days(const std::array<bool, calendar_days>& wanted) {
  std::array<bool, year_days> days{};
  for (int c = 0; c < calendar_days; ++c) {
    if (!wanted[static_cast<std::size_t>(c)]) continue;
    for (int k = -ice_half_window; k <= ice_half_window; ++k)
      days[static_cast<std::size_t>((day_of_365(c) + k + year_days) % year_days)] = true;
  }
  return days;
}

}  // namespace report
