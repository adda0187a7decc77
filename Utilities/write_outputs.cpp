// The output: the hourly table shifted to Universal Time into the streamflow
// table, then the four all-missing forecast tables.
#include <string>

#include "driver.h"
#include "filecode.h"
#include "write_tb0.h"

namespace rillex {

namespace {

struct forecast_table {
  const char* name;
  int rows;
  int format_code;
};

constexpr forecast_table forecast_tables[] = {
    {"strfw\\regl_str.tb0", 48, 13},
    {"strfw\\glb_str.tb0", 192, 14},
    {"strfw\\geps16_str.tb0", 384, 14},
    {"strfw\\climate_str.tb0", 8784, 14},
};

}  // namespace

void driver::write_outputs() {
  const int d = a.delta_t_cfg;
  const int n = a.nhours / d;
  const int s = utc_shift;
  // Every run writes with the shift, also after a merge: the merged values were
  // put back into the hours they stand for, so they return to their rows, and
  // the hours added by this run land in the rows of the same time base.
  for (int i = 1; i <= n - s; ++i)
    for (int k = 1; k <= a.nsta; ++k) a.outarray(s + i, k) = a.outarray_temp(d * i, k);
  a.outarray.fill_rows(1, s / d, tarnbeck::missing);
  a.tb0_rows = n;
  a.start_hour = 0;

  // The tables' rows hold the hours of the year processed, so their start date
  // carries that year; start_year keeps the clock's year for the shut-down.
  a.start_year = a.year_key;

  auto write_table = [&](int format_code) {
    tarnbeck::write_tb0(io, a, 999, 999, 1, a.nsta, format_code);
    tarnbeck::write_tb0(io, a, 999, 999, 0, a.nsta, format_code);
    if (!io.units.close(999, true)) {
      rt::stop("Program aborted in Rillex: the table " + a.fln(999).str() +
               " could not be completed (disk full or file in use?); the earlier table is kept");
    }
    io.print(rt::list_line() << "Closed " << a.fln(999).sub(1, 72));
  };

  tarnbeck::find_filetype(a, 999);
  if (a.filetype == "tb0") {
    io.print(rt::list_line() << a.nsta << a.fln(999));
    write_table(14);
  } else if (a.filetype == "nc") {
    // No netCDF writer: only the forecast tables are written.
  } else {
    io.print_raw("");
    io.print(rt::list_line() << "Unknow file type " << a.filetype);
    rt::stop("program aborted @597");
  }

  for (const auto& t : forecast_tables) {
    a.fln(999) = t.name;
    a.outarray.fill_rows(1, t.rows, tarnbeck::missing);
    a.tb0_rows = t.rows;
    write_table(t.format_code);
  }
  a.start_year = start_year;

  io.print_raw("");
  io.print(rt::list_line() << "NOTE: WSC flows shifted" << static_cast<std::int32_t>(utc_shift)
                           << "hrs to Universal Time");
}

}  // namespace rillex
