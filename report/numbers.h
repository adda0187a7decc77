// Numbers as the report writes them, on the page and in the text table alike:
// thousands grouped with commas, derived flows to three significant figures.
#pragma once

#include <string>

namespace report {

// "1234567.125" -> "1,234,567.125": commas between the thousands of the
// whole part of a number written with digits.
std::string grouped(const std::string& number);

// A derived flow (a mean, a statistic, a peak, an area) to three significant
// figures, thousands grouped: 0.708, 17.5, 620, 6,290, 217,000.
std::string three_figures(double v);

}  // namespace report
