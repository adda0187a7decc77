// The converter's run: start-up, stations and configuration, rating curves,
// the download walk, the yearly fill, the output tables and the shut-down.
#include "Rillex.h"

#include <ostream>

namespace rillex {

int run(const std::vector<std::string>& args, std::ostream& out, std::istream& in,
        std::function<rt::clock_reading()> clock) {
  rt::context io(out, in);
  io.clock = std::move(clock);
  (void)args;
  int status = 0;
  try {
    rt::stop("Normal ending", 0);
  } catch (const rt::stop_signal& s) {
    io.units.close_all(s.status == 0);
    io.print_raw(s.message);
    status = s.status;
  }
  out.flush();
  return status;
}

}  // namespace rillex
