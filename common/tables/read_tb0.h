// read_tb0: loads a streamflow table in the EnSim "tb0" format (the recorded
// stream hydrographs written by an earlier run) into the shared state.
#pragma once

#include <string>

#include "EF_Module.h"
#include "area_tarnbeck.h"
#include "runtime/context.h"

namespace tarnbeck {

// The header record of a table as the reader parsed it, for a caller that
// wants more of the header than the shared state keeps. :StartDate has no
// field in the record; its value is kept as written for the caller to parse.
struct tb0_header {
  FlowParam param;
  bool has_start_date = false;
  std::string start_date;  // the rest of the last :StartDate line
};

// Reads the table named fln(file_number), opened on unit_number, and leaves in
// the shared state: xcount_temp (columns), delta_t (hours per data line),
// tb0_rows (delta_t x data lines), gage / xstr / ystr (column names, cut to 12
// characters, and locations) and inarray, whose row k x delta_t receives the
// k-th data line (other rows and columns keep what they held). inarray is
// created when it does not exist yet. Any failure shows its lines on the
// console and stops the run. When header is given, it receives the header
// record once the header has been read.
void read_tb0(rt::context& io, area_tarnbeck& a, int unit_number, int file_number,
              tb0_header* header = nullptr);

}  // namespace tarnbeck
