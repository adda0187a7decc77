// The ice season of a station: a calendar day is in it when at least half of
// HYDAT's flows of the 7 calendar days centred on it carry the symbol B (ice
// conditions). The days are counted on a year of 365 days, across the year's
// end; 29 February takes 28 February's window, and its flows count wherever
// 28 February's do. One season, not a mark that flickers day by day.
#pragma once

#include <array>

#include "calendar_days.h"

namespace report {

inline constexpr int year_days = 365;
inline constexpr int ice_half_window = 3;  // days on each side of the day

// The day of the 365-day year a calendar day counts on (29 February: 28 February's).
int day_of_365(int calendar);

// A station's flows, and those of them under ice, per day of the 365-day year.
struct ice_counts {
  std::array<int, year_days> flows{}, ice{};
};

bool in_ice_season(const ice_counts& n, int calendar);

// The days of the 365-day year whose flows the seasons of the wanted
// calendar days are decided on.
std::array<bool, year_days> ice_window_days(const std::array<bool, calendar_days>& wanted);

}  // namespace report
