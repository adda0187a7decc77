// How far from normal a flow stands on its calendar day: its percentile
// among the day's flows of record, its percent of the day's median, and
// beyond the record how many times the record high (or what share of the
// record low) it is.
#pragma once

#include <optional>
#include <vector>

#include "statistics.h"

namespace report {

enum class record_side { within, below, above };

struct standing {
  record_side side = record_side::within;
  // Within the record: the p (0..100) at which the day's quantile (type 7,
  // as the bands) equals the flow, to the nearest whole number and never
  // across a class edge: P10, P25, P75 and P90 fall where the classes change.
  int percentile = 0;
  std::optional<int> percent_of_median;  // none when the median is 0
  // Beyond the record: the flow over the record high (above) or the record
  // low (below).
  double of_record = 0;
};

// The percentile of value among the sorted flows, unrounded (0..100), the
// middle of a run of flows equal to it; none outside the flows' range.
std::optional<double> percentile_of(double value, const std::vector<float>& sorted);

// Where value stands among the sorted flows whose statistics are d (the
// comparisons in single precision, as the classes make them).
standing standing_of(double value, const std::vector<float>& sorted, const day_statistics& d);

}  // namespace report
