// write_tb0: writes an EnSim "tb0" time-series table from the shared state,
// in the fixed layout that the table readers of the modelling system accept.
#pragma once

#include "area_tarnbeck.h"
#include "runtime/context.h"

namespace tarnbeck {

// A table is written in two calls on the same unit:
//
// header_flag 1 (header call): rewrites coordsys_temp "LatLong" as "LATLONG"
// and "Cartesian" as "CARTESIAN" in the shared state, opens fln(file_number)
// on unit_number and writes the header, with column_count entries in each
// per-column row. The table goes to a temporary file beside the target that
// takes the target's name only when the caller closes the unit keeping it
// (io.units.close(unit_number, true)); a run that stops on the way leaves an
// earlier table of that name whole. A file that cannot be opened stops the
// run with "Program aborted in write_tb0 @ 52".
//
// Any other header_flag (data call): writes tb0_rows lines of xcount_temp
// values from outarray, in the layout that format_code selects (14: F11.3,
// 13 and 12: F9.3, 11: F8.3, 10: F10.0, 8: E10.3, 0 to 6: F5.0 ... F9.6,
// anything else E12.6).
//
// A write that fails (a full disk, a lost device) stops the run with a
// message that names the file. write_tb0 never closes the unit.
void write_tb0(rt::context& io, area_tarnbeck& a, int unit_number, int file_number, int header_flag,
               int column_count, int format_code);

}  // namespace tarnbeck
