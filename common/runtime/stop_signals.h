// SIGTERM and Ctrl-C (SIGINT) while a run works: caught into a flag that the
// run looks at between its steps and in its waits, so that it can end in
// order (its temporaries removed, its summary written) with a status of its
// own. Runs may nest (the daily job around the fetch): the outermost catches
// the signals and puts the handlers before it back at its end; the inner ones
// share its flag.
#pragma once

#include <atomic>
#include <string>

namespace rt {

class stop_signals {
 public:
  stop_signals();
  ~stop_signals();
  stop_signals(const stop_signals&) = delete;
  stop_signals& operator=(const stop_signals&) = delete;

  // A signal came.
  static bool stopped();
  // The flag itself, for code that polls it (the transfers).
  static const std::atomic<bool>& flag();
  // "SIGTERM" or "Ctrl-C (SIGINT)".
  static std::string name();
};

}  // namespace rt
