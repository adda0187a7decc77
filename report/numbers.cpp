// Numbers as the report writes them.
#include "numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace report {

// Rounds a value to three figures and sets commas in the whole part of its text. The grouping
// works on the first run of digits only, so a sign before it and decimals after it pass through
// unchanged.
std::string grouped(const std::string& number) {
  const std::size_t begin = number.find_first_of("0123456789");
  if (begin == std::string::npos) return number;
  std::size_t end = number.find_first_not_of("0123456789", begin);
  if (end == std::string::npos) end = number.size();
  std::string out = number.substr(0, begin);
  for (std::size_t k = begin; k < end; ++k) {
    out += number[k];
    const std::size_t left = end - k - 1;
    if (left > 0 && left % 3 == 0) out += ',';
  }
  return out + number.substr(end);
}

std::string three_figures(double v) {
  if (!std::isfinite(v)) return "-";
  if (v == 0) return "0";
  auto magnitude = [](double x) { return static_cast<int>(std::floor(std::log10(std::fabs(x)))); };
  const double unit = std::pow(10.0, magnitude(v) - 2);
  const double r = std::round(v / unit) * unit;  // 999.6 becomes 1000, 9.996 10.0
  // The magnitude is taken again after rounding, which can add a digit. For 0.7083 the unit is
  // 0.001, r is 0.708 and three decimals are kept.
  const int decimals = std::max(0, 2 - magnitude(r));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, r);
  return grouped(buf);
}

}  // namespace report
