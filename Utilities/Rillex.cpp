// The converter's run: every step, in the order it happens (driver.h).
#include "Rillex.h"

#include <memory>
#include <ostream>

#include "command_line.h"
#include "driver.h"
#include "runtime/folder_lock.h"

namespace rillex {

int run(const std::vector<std::string>& args, std::ostream& out, std::istream& in,
        std::function<rt::clock_reading()> clock, rt::folder_locking locking) {
  // --help and --version answer before anything is opened or written.
  if (auto status = informational_option(args, out)) return *status;
  rt::context io(out, in);
  io.clock = std::move(clock);
  auto a = std::make_unique<tarnbeck::area_tarnbeck>();
  driver d(io, *a);
  int status = status_normal;
  // One run at a time in a working directory: the lock comes before anything
  // is written. Where no lock file can be made nothing can be written either,
  // and the run goes on to report that itself.
  rt::folder_lock lock;
  try {
    if (locking == rt::folder_locking::by_run &&
        lock.acquire(run_lock) == rt::folder_lock::outcome::busy) {
      io.print(rt::list_line() << shell::folder_busy_message("Another run of Rillex"));
      rt::stop(" Program stopped in Rillex: the folder is busy", status_folder_busy);
    }
    d.start_up(args);
    d.read_stations();
    d.read_configuration();
    d.merge_earlier_table();
    d.name_downloads();
    d.set_up_output_header();
    d.read_rating_curves();
    d.read_downloads();
    d.fill_years();
    d.write_outputs();
    d.shut_down();
  } catch (const rt::stop_signal& s) {
    // Files being replaced are completed only by a normal end; logs are kept.
    io.units.close_all(s.status == 0);
    io.print_raw(s.message);
    status = s.status;
  }
  out.flush();
  return status;
}

}  // namespace rillex
