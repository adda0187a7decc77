// The output: the hourly table shifted to Universal Time into the streamflow
// table, then the four all-missing forecast tables.
#include <cstring>
#include <string>

#include "driver.h"
#include "filecode.h"
#include "write_tb0.h"

namespace rillex {

namespace {

constexpr int output = tarnbeck::output_table_entry;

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

// outarray from the hourly table, one row a time step, shifted by utc_shift
// rows. Every run writes with the shift, also after a merge: the merged values
// were put back into the hours they stand for, so they return to their rows,
// and the hours added by this run land in the rows of the same time base.
// Rows past the table's own are never written, and the forecast tables set
// theirs before they are written.
void shift_to_universal_time(tarnbeck::area_tarnbeck& a) {
  const int d = a.delta_t_cfg;
  const int n = a.nhours / d;
  const int s = utc_shift;
  if (d == 1) {
    // Hourly steps: the shift moves whole rows down, which is done in place;
    // the hourly table then becomes outarray, whose own storage is left as
    // it was made.
    auto& hourly = a.outarray_temp;
    if (n > s) {
      hourly.check_extent(n, a.nsta);
      std::memmove(hourly.row(s + 1), hourly.row(1),
                   static_cast<std::size_t>(n - s) * hourly.cols() * sizeof(float));
    }
    hourly.fill_rows(1, s, tarnbeck::missing);
    a.outarray.swap_values(hourly);
  } else {
    a.outarray.fill_rows(1, tarnbeck::hour_rows, tarnbeck::missing);
    for (int i = 1; i <= n - s; ++i)
      for (int k = 1; k <= a.nsta; ++k) a.outarray(s + i, k) = a.outarray_temp(d * i, k);
    a.outarray.fill_rows(1, s / d, tarnbeck::missing);
  }
  a.tb0_rows = n;
  a.start_hour = 0;
}

// Writes the table fln(output) from outarray and puts it in place.
void write_table(rt::context& io, tarnbeck::area_tarnbeck& a, int format_code) {
  tarnbeck::write_tb0(io, a, table_unit, output, 1, a.nsta, format_code);
  tarnbeck::write_tb0(io, a, table_unit, output, 0, a.nsta, format_code);
  if (!io.units.close(table_unit, true)) {
    abort_run("the table " + a.fln(output).str() +
              " could not be completed (disk full or file in use?); the earlier table is kept");
  }
  io.print(rt::list_line() << "Closed " << a.fln(output).sub(1, 72));
}

}  // namespace

void driver::write_outputs() {
  shift_to_universal_time(a);
  // The tables' rows hold the hours of the year processed, so their start date
  // carries that year; start_year keeps the clock's year for the shut-down.
  a.start_year = a.year_key;

  tarnbeck::find_filetype(a, output);
  if (a.filetype == "tb0") {
    io.print(rt::list_line() << a.nsta << a.fln(output));
    write_table(io, a, 14);
  } else if (a.filetype == "nc") {
    // No netCDF writer: only the forecast tables are written.
  } else {
    io.print_raw("");
    io.print(rt::list_line() << "Unknow file type " << a.filetype);
    rt::stop("program aborted @597");
  }

  for (const auto& t : forecast_tables) {
    a.fln(output) = t.name;
    a.outarray.fill_rows(1, t.rows, tarnbeck::missing);
    a.tb0_rows = t.rows;
    write_table(io, a, t.format_code);
  }
  a.start_year = start_year;

  io.print_raw("");
  io.print(rt::list_line() << "NOTE: WSC flows shifted" << static_cast<std::int32_t>(utc_shift)
                           << "hrs to Universal Time");
}

}  // namespace rillex
