// What a run talks to: the console, the clock and the file channels, held in
// one place so that a test can give a run its own console and a fixed clock.
// And the stop: one routine ends the run with its message.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>

#include "runtime/channels.h"
#include "runtime/list_write.h"

namespace rt {

// A reading of the local clock (the machine's time zone), to the millisecond.
struct clock_reading {
  int year = 1970, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0, millis = 0;
};

// The machine's local clock.
clock_reading local_clock();

struct context {
  context(std::ostream& out, std::istream& in) : out(out), in(in) {}

  std::ostream& out;
  std::istream& in;
  std::function<clock_reading()> clock = local_clock;
  // The diagnostic channel 98 of the format library: standard error, so that
  // diagnostics never litter the working directory.
  std::ostream* diag = nullptr;
  channels units;

  std::ostream& diagnostics();

  // A free-format line on the console.
  void print(const list_line& l);
  // A line on the console exactly as given (no leading blank added).
  void print_raw(std::string_view s);
  // Waits for the user to press Enter; returns at once at the end of the input.
  void wait_for_enter();
};

// The one way a run ends early: stop() unwinds to the driver, which shows the
// message, closes the files and ends with the status (0 only for a normal end).
struct stop_signal {
  std::string message;
  int status;
};
[[noreturn]] void stop(std::string_view message, int status = 1);

// Ends the run with a read-error report naming the file, the line and what was wrong.
[[noreturn]] void stop_on_read_error(const channel& ch, const read_result& r);
// The same for a text held in memory, described by what.
[[noreturn]] void stop_on_read_error(std::string_view what, const read_result& r);

}  // namespace rt
