// Rillex: turns the WSC real-time hydrometric downloads of a watershed into the
// hourly streamflow table of the year and the four forecast tables. Two
// entries: run(), the whole run, and plan(), the part of a run that reads the
// configuration and the station list and names the downloads, for the programs
// that work beside the converter (rillex-fetch, rillex-daily).
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/folder_lock.h"
#include "shell/folder_busy.h"

namespace rillex {

// Exit statuses of a run.
inline constexpr int status_normal = 0;      // "Normal ending"
inline constexpr int status_stopped = 1;     // the run stopped; the message says why
inline constexpr int status_bad_input = 2;   // a file not in its layout (the runtime's read error)
inline constexpr int status_folder_busy = shell::status_folder_busy;  // another run works here

// One run of the converter in the current working directory. args holds the
// command-line arguments after the program name; a first argument --help, -h
// or --version shows that text instead and touches no file. Returns the exit
// status: 0 after "Normal ending", non-zero after any other stop. With
// held_by_caller the caller holds the folder's lock (rillex.lock) already.
int run(const std::vector<std::string>& args, std::ostream& out, std::istream& in,
        std::function<rt::clock_reading()> clock = rt::local_clock,
        rt::folder_locking locking = rt::folder_locking::by_run);

// What a run of the converter on a configuration reads and which downloads it
// looks for today.
struct run_plan {
  int year_key = 0;                  // the year of the configuration's name
  int current_year = 0;              // the clock's
  std::string today;                 // yyyymmdd, the local date
  std::string output_file;           // the table :outputFile names (backslashes)
  std::vector<std::string> entries;  // the download set lines, in file order
  std::vector<std::string> numbers;  // every station of the list, in order (blanks trimmed)
  // Only for a configuration of the current year with a download set line:
  // today's set, the name of a download before its station number
  // (..\..\wsc\20261217\ON_), and today's download of each station, in list order.
  std::string today_set;
  std::vector<std::string> downloads;
};

// The first steps of a run on `configuration` in the working directory (the
// command line, the clock, the station list, the configuration, the download
// names), nothing written and the console kept to itself. A stop of its steps
// gives an empty plan and `error`: the console's last lines and the stop's
// text, each ending its line. (plan.cpp)
run_plan plan(const std::string& configuration, std::function<rt::clock_reading()> clock,
              std::string& error);

// The last `count` lines (blank ones passed over) of a run's console, each
// ending its line: the converter's own account of a stop. (plan.cpp)
std::string last_lines(const std::string& console, int count);

}  // namespace rillex
