// Continuation: the hourly tables are made ready, and the table of an earlier
// run, when the output name exists, is merged into them before the downloads
// are read.
#include <string>

#include "driver.h"
#include "read_tb0.h"

namespace rillex {

namespace {

// The earlier table must fit the year's hours and the station list.
void check_earlier_table(const tarnbeck::area_tarnbeck& a, std::int32_t rows) {
  const std::string name = a.fln(tarnbeck::output_table_entry).str();
  if (rows > tarnbeck::hour_rows) {
    abort_run("the earlier table " + name + " holds " + std::to_string(rows) +
              " hours, more than the " + std::to_string(tarnbeck::hour_rows) + " hours of a year");
  }
  if (a.no > a.nsta) {
    abort_run("the earlier table " + name + " has " + std::to_string(a.no) +
              " columns, more than the " + std::to_string(a.nsta) +
              " stations of the station list");
  }
}

}  // namespace

void driver::merge_earlier_table() {
  // The tables have a column for each of the nsta stations.
  // (outarray is made ready when the output is written.)
  a.data_flag.fill_rows(1, tarnbeck::hour_rows, 0);
  a.outarray_temp.fill_rows(1, tarnbeck::hour_rows, tarnbeck::missing);

  const auto& output = a.fln(tarnbeck::output_table_entry);
  a.found_output = false;
  if (!rt::file_exists(output.view())) return;
  tarnbeck::read_tb0(io, a, table_unit, tarnbeck::output_table_entry);
  io.print(rt::list_line() << "found " << output.sub(1, 40));
  a.found_output = true;

  const std::int32_t merged_deltat = a.delta_t;
  a.no = a.xcount_temp;
  const std::int32_t merged_rows = a.tb0_rows;
  io.print(rt::list_line() << merged_rows << merged_deltat << "hhhhhhh");
  check_earlier_table(a, merged_rows);

  // Data line k of the table stands for the hour k - utc_shift steps into the
  // year (the table is written shifted to Universal Time): its values go back
  // to that hour, so that downloads fill the hours around them in the same
  // time base and the table is written shifted again.
  const std::int32_t steps = merged_rows / merged_deltat;
  for (std::int32_t k = utc_shift + 1; k <= steps; ++k) {
    const std::int32_t y = k * merged_deltat;
    const std::int32_t hour = y - utc_shift * merged_deltat;
    for (std::int32_t w = 1; w <= a.no; ++w) {
      const float v = a.inarray(y, w);
      if (v >= 0.0f) {
        a.outarray_temp(hour, w) = v;
        a.data_flag(hour, w) = 1;
      }
    }
  }
}

}  // namespace rillex
