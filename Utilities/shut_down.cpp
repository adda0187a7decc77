// Shut-down: the end banner and the disclaimer, the run report's end line,
// and the stop with "Normal ending".
#include "Rillex.h"
#include "date_time.h"
#include "driver.h"

namespace rillex {

void driver::shut_down() {
  show_end_banner(io);

  rt::channel* report = io.units.open(general_unit, run_report, rt::open_mode::append);
  auto put = [&](const rt::list_line& l) {
    if (report) report->write_line(l.str());
  };
  if (start_year - a.year_key == 1) {
    put(rt::list_line() << "Note:");
    next_year_note(put);
  }
  tarnbeck::date_time(io, a.cday, a.time);
  put(rt::list_line() << "Rillex.exe - normal ending     " + hyphened(a.time));
  io.units.close(general_unit);
  rt::stop("Normal ending", status_normal);
}

}  // namespace rillex
