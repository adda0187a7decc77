// Rillex: turns the WSC real-time hydrometric downloads of a watershed into the
// hourly streamflow table of the year and the four forecast tables.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "runtime/context.h"
#include "runtime/folder_lock.h"

namespace rillex {

// One run of the converter in the current working directory. args holds the
// command-line arguments after the program name; a first argument --help, -h
// or --version shows that text instead and touches no file. Returns the exit
// status: 0 after "Normal ending", non-zero after any other stop. With
// held_by_caller the caller holds the folder's lock (rillex.lock) already.
int run(const std::vector<std::string>& args, std::ostream& out, std::istream& in,
        std::function<rt::clock_reading()> clock = rt::local_clock,
        rt::folder_locking locking = rt::folder_locking::by_run);

}  // namespace rillex
