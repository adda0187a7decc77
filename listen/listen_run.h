// rillex-listen: the day's files as the Datamart announces them, landed where
// the converter reads them. run() is the whole program behind a thin main.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "fetch_run.h"
#include "runtime/context.h"

namespace listener {

// Exit statuses.
inline constexpr int status_stopped = 0;      // ended by SIGTERM or Ctrl-C
inline constexpr int status_usage = 1;        // the command line or a configuration
inline constexpr int status_refused = 2;      // the broker refused the login or its certificate

// How long the listener waits; the program uses the defaults, tests may
// shorten them.
struct listen_timing {
  // Between the tries of a file the source does not serve yet (404).
  std::vector<std::chrono::milliseconds> not_found_waits{
      std::chrono::seconds(20), std::chrono::seconds(40), std::chrono::seconds(60),
      std::chrono::seconds(90)};
  std::chrono::milliseconds first_pause{1000};     // before the first reconnection
  std::chrono::milliseconds longest_pause{60000};  // the pause doubles up to this
  int heartbeat_s = 20;                            // a dead connection is seen in twice this
  std::chrono::milliseconds look_at_files{5000};  // for changes of the watersheds' files
  std::chrono::milliseconds poll{500};             // the longest wait between looks at a stop
  // The transfers' waits and bounds, as the morning fetch's (a whole transfer
  // within two minutes: the broker's heartbeats wait for it).
  fetch::fetch_timing transfers{.deadline_s = 120};
};

// args: the arguments after the program name. --help and --version go to out,
// everything else (connection events, errors) to err. Runs until SIGTERM or
// Ctrl-C, or until the broker refuses the login or its certificate.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock = rt::local_clock, listen_timing timing = {});

}  // namespace listener
