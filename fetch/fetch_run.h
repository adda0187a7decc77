// rillex-fetch: today's downloads of a watershed's stations from the MSC
// Datamart into the folder the converter reads. run() is the whole program
// behind a thin main.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/folder_lock.h"
#include "shell/folder_busy.h"

namespace fetch {

// Exit statuses.
inline constexpr int status_all = 0;          // every station fetched
inline constexpr int status_usage = 1;        // the command line or the configuration
inline constexpr int status_none = 2;         // no station fetched
inline constexpr int status_some = 3;         // some stations not fetched (each named)
inline constexpr int status_folder_busy = shell::status_folder_busy;  // another run works here
inline constexpr int status_stopped = 5;      // stopped by SIGTERM or Ctrl-C (SIGINT)

inline constexpr const char* default_source = "https://dd.weather.gc.ca";
inline constexpr const char* fetch_log = "wsc_fetch.txt";

// How long the run waits and how often it tries; the program uses the
// defaults, tests may shorten them.
struct fetch_timing {
  std::vector<std::chrono::milliseconds> retry_waits{
      std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
  std::chrono::seconds longest_retry_after{30};
  long connect_timeout_s = 15;
  long low_speed_time_s = 30;
  long answer_timeout_s = 15;  // connected, and not a byte of an answer
  long deadline_s = 300;       // one transfer, whole
  std::uint64_t max_download_bytes = std::uint64_t{64} << 20;  // a station's file
  std::uint64_t max_list_bytes = std::uint64_t{256} << 20;     // the station list
};

// args: the arguments after the program name. The summary goes to out,
// messages and the progress line to err. Returns the exit status. With
// held_by_caller the caller holds the folder's lock (rillex.lock) already.
// SIGTERM and SIGINT are caught while it works (the handlers before it are
// put back at its end): the run then abandons its transfers, removes its
// temporaries, writes its summary and log so far, and returns status_stopped.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock = rt::local_clock, fetch_timing timing = {},
        rt::folder_locking locking = rt::folder_locking::by_run);

}  // namespace fetch
