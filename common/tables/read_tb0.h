// read_tb0: loads a streamflow table in the EnSim "tb0" format (the recorded
// stream hydrographs written by an earlier run) into the shared state.
#pragma once

#include "area_tarnbeck.h"
#include "runtime/context.h"

namespace tarnbeck {

// Reads the table named fln(file_number), opened on unit_number, and leaves in
// the shared state: xcount_temp (columns), delta_t (hours per data line),
// tb0_rows (delta_t x data lines), gage / xstr / ystr (column names, cut to 12
// characters, and locations) and inarray, whose row k x delta_t receives the
// k-th data line (other rows and columns keep what they held). inarray is
// created when it does not exist yet. Any failure shows its lines on the
// console and stops the run.
void read_tb0(rt::context& io, area_tarnbeck& a, int unit_number, int file_number);

}  // namespace tarnbeck
