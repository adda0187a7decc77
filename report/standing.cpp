// How far from normal a flow stands on its calendar day.
#include "standing.h"

#include <algorithm>
#include <cmath>

namespace report {

std::optional<double> percentile_of(double value, const std::vector<float>& sorted) {
  const float v = static_cast<float>(value);
  if (sorted.empty() || v < sorted.front() || v > sorted.back()) return std::nullopt;
  if (sorted.size() == 1) return 50.0;
  const double last = static_cast<double>(sorted.size() - 1);
  const auto lo = std::lower_bound(sorted.begin(), sorted.end(), v);
  const auto hi = std::upper_bound(sorted.begin(), sorted.end(), v);
  const double a = static_cast<double>(lo - sorted.begin());
  // Flows equal to it: the quantile is the flow over a span of p.
  if (lo != hi) return 100 * (a + static_cast<double>(hi - sorted.begin()) - 1) / 2 / last;
  // Between two flows: the linear interpolation of the quantile, inverted.
  const double below = lo[-1], above = *lo;
  return 100 * (a - 1 + (static_cast<double>(v) - below) / (above - below)) / last;
}

namespace {

// The percentiles a class spans: its edges are P10, P25, P75 and P90.
std::pair<int, int> class_span(float v, const day_statistics& d) {
  auto f = [](double x) { return static_cast<float>(x); };
  if (v < f(d.p10)) return {0, 10};
  if (v < f(d.p25)) return {10, 25};
  if (v <= f(d.p75)) return {25, 75};
  if (v <= f(d.p90)) return {75, 90};
  return {90, 100};
}

}  // namespace

standing standing_of(double value, const std::vector<float>& sorted, const day_statistics& d) {
  standing s;
  const float v = static_cast<float>(value);
  if (d.median > 0) s.percent_of_median = static_cast<int>(std::lround(100 * value / d.median));
  if (v < static_cast<float>(d.min)) {
    s.side = record_side::below;
    s.of_record = value / d.min;
    return s;
  }
  if (v > static_cast<float>(d.max)) {
    s.side = record_side::above;
    s.of_record = value / d.max;
    return s;
  }
  const auto [lo, hi] = class_span(v, d);
  const double p = percentile_of(value, sorted).value_or(50);
  s.percentile = std::clamp(static_cast<int>(std::lround(p)), lo, hi);
  return s;
}

}  // namespace report
