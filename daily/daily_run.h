// rillex-daily: one watershed's day (today's downloads, the turn of the year
// when it comes, the table, its report and a summary for the mail) as one
// command. run() is the whole program behind a thin main.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "fetch_run.h"
#include "runtime/context.h"
#include "shell/folder_busy.h"

namespace daily {

// Exit statuses: the first failure's. A converter that stops passes on its own.
inline constexpr int status_done = 0;   // every station fetched and converted, none stale
inline constexpr int status_usage = 1;  // the command line, a configuration, the turn of the year
inline constexpr int status_none = 2;   // nothing fetched: converted from what lay on disk
inline constexpr int status_some = 3;   // stations not fetched or stale (each named)
inline constexpr int status_folder_busy = shell::status_folder_busy;  // another run works here
inline constexpr int status_stopped = 5;      // SIGTERM or Ctrl-C: ended after the step at hand

// The converter's console, replaced by every job: the job's own output stays short.
inline constexpr const char* console_file = "rillex_console.txt";
// The old year can be completed from the Datamart on the first days of the
// new one only: it keeps 30 days.
inline constexpr int closing_days = 30;

// args: the arguments after the program name. The summary and the station
// table go to out, messages to err. Returns the exit status.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        std::function<rt::clock_reading()> clock = rt::local_clock,
        fetch::fetch_timing timing = {});

}  // namespace daily
