// Generated working directories for the hardening tests: any number of
// stations, downloads of a whole past year, a rating-curve table and, on
// request, the yearly fill. The run processes the year two years before the
// clock's, so every table holds a whole year of hours. POSIX builds only, like
// the tests that run the converter on them as a child process.
#pragma once

#ifndef _WIN32

#include <string>

#include "workdir.h"

namespace hardening {

struct watershed_options {
  int stations = 2;
  int hours_per_download = 48;  // readings in each station's download
  bool yearly_fill = false;     // "<year>_PCdlyflw.cfg" and its flow file
};

// The year the generated configuration processes.
int processed_year();
// Hours of that year (8784 or 8760).
int year_hours();
// Station number of station i (1-based): 05C... for even i (rated), 05B... for odd.
std::string station_id(int i);
// Relative names of the files a generated watershed holds.
std::string configuration_name();  // "<year>_flows.cfg"
std::string main_table();          // "strfw\<year>0101_str.tb0"
std::string download_name(int station);
inline constexpr const char* rating_table = "strfw\\wsc_data\\rating_curve_coefficients.txt";
std::string fill_configuration();  // "<year>_PCdlyflw.cfg"
inline constexpr const char* fill_flows = "yearly_flows.txt";

void build_watershed(e2e::workdir& w, const watershed_options& o);

}  // namespace hardening

#endif
