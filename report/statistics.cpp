// The statistics of a calendar day.
#include "statistics.h"

namespace report {

double quantile(const std::vector<double>& sorted, double p) {
  return quantile_of(sorted, p);
}

std::optional<day_statistics> statistics_of(std::vector<double>& values, int years, int min_years) {
  return statistics_in_place(values, years, min_years);
}

}  // namespace report
