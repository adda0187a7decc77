// The statistics of one calendar day of a station: the record's extremes and
// the quantiles of its daily flows over the years that have a value that day.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace report {

// A calendar day with values in fewer years than this has no statistics,
// unless the run asks for another count (--min-years), never under the least.
// At 20 years each record class still falls to a day by chance one time in 21.
inline constexpr int default_min_years = 20;
inline constexpr int least_min_years = 5;

struct day_statistics {
  double min = 0, p10 = 0, p25 = 0, median = 0, p75 = 0, p90 = 0, max = 0;
  int years = 0;
  bool operator==(const day_statistics&) const = default;
};

// The quantile p (0..1) of values sorted in ascending order, by linear
// interpolation between order statistics (R's type 7, numpy's default).
double quantile(const std::vector<double>& sorted, double p);
// The statistics of values (any order; they are sorted in place) from the
// given number of years, or none when there are fewer than min_years.
std::optional<day_statistics> statistics_of(std::vector<double>& values, int years,
                                            int min_years = default_min_years);

// The same for values of any type (HYDAT's flows are gathered in single precision).
template <typename T>
double quantile_of(const std::vector<T>& sorted, double p) {
  const double h = (static_cast<double>(sorted.size()) - 1) * p;
  const std::size_t lo = static_cast<std::size_t>(std::floor(h));
  if (lo + 1 >= sorted.size()) return sorted.back();
  const double a = sorted[lo], b = sorted[lo + 1];
  return a + (h - static_cast<double>(lo)) * (b - a);
}

template <typename T>
std::optional<day_statistics> statistics_in_place(std::vector<T>& values, int years,
                                                  int min_years) {
  if (years < min_years || values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  day_statistics d;
  d.min = values.front();
  d.p10 = quantile_of(values, 0.10);
  d.p25 = quantile_of(values, 0.25);
  d.median = quantile_of(values, 0.50);
  d.p75 = quantile_of(values, 0.75);
  d.p90 = quantile_of(values, 0.90);
  d.max = values.back();
  d.years = years;
  return d;
}

}  // namespace report
