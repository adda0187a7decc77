// The rating curves that turn water levels into flows, one per station at
// most, from "strfw\wsc_data\rating_curve_coefficients.txt" when it exists.
#include <algorithm>
#include <string>

#include "driver.h"

namespace rillex {

void driver::read_rating_curves() {
  // Zero stays as the result when the table doesn't exist, so a run without rating curves is a
  // normal case, not an error.
  a.nrating_curves = 0;
  if (!rt::file_exists(rating_table)) return;
  io.print(rt::list_line() << "Found  rating_curve_coefficients ");
  rt::channel* table = io.units.open(general_unit, rating_table, rt::open_mode::read,
                                     rt::byte_order_mark::pass_over);
  if (!table) {
    io.print(rt::list_line() << "Error reading strfw\\wsc_data\\rating_curve_coefficients.txt");
    rt::stop("Program aborted in rillex @ 475");
  }
  io.print(rt::list_line() << "Opened rating_curve_coefficients.txt");

  auto heading = table->read_items(junk);
  // The heading line is required: a table that exists but is empty stops the run here.
  if (!heading) rt::stop_on_read_error(*table, heading);
  io.print(rt::list_line() << junk);

  // The curves are held by position: at most one per station, and at most 999.
  const int limit = std::min<int>(a.nsta, tarnbeck::max_rating_curves);
  int k = 0;
  for (;;) {
    ++k;
    // Fresh variables on each pass keep one curve's values from carrying over into the next.
    rt::text<7> id;
    float c5 = 0, c4 = 0, c3 = 0, c2 = 0, c1 = 0;
    auto r = table->read_items(id, c5, c4, c3, c2, c1);
    // Values are stored before the read result is tested, so the failed read that ends the loop
    // also writes to row k when k is within the limit. That row lies beyond nrating_curves.
    if (k <= limit) {
      a.sta_id(k) = id;
      a.coeff5(k) = c5;
      a.coeff4(k) = c4;
      a.coeff3(k) = c3;
      a.coeff2(k) = c2;
      a.coeff1(k) = c1;
    }
    // Any failed read ends the list, whether at the end of the file or at a line that doesn't
    // parse. Testing this before the limit lets a full table pass: with a limit of 3 and three
    // curves, the fourth read fails and breaks out before the stop below.
    if (!r) break;
    if (k > limit) {
      rt::stop("Program aborted in rillex: " + std::string(rating_table) + " holds more than " +
               std::to_string(limit) + " rating curves (at most one per station, and at most " +
               std::to_string(tarnbeck::max_rating_curves) + ")");
    }
    io.print(rt::list_line() << a.sta_id(k) << a.coeff5(k) << a.coeff4(k) << a.coeff3(k)
                             << a.coeff2(k) << a.coeff1(k));
  }
  // The last k belongs to the read that failed, so three curves end the loop at k = 4 and give 3.
  a.nrating_curves = k - 1;
  io.print(rt::list_line() << "# rating curves found =" << a.nrating_curves);
  io.units.close(general_unit);
}

}  // namespace rillex
