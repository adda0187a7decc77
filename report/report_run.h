// rillex-report: the report of a streamflow table, as an HTML page and as a
// text table. run() is the whole program behind a thin main.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace report {

// Exit statuses.
inline constexpr int status_ok = 0;
inline constexpr int status_usage = 1;       // the command line is wrong
inline constexpr int status_bad_table = 2;   // the table is missing, unreadable or refused
inline constexpr int status_stale = 3;       // --text: one or more stations are stale
inline constexpr int status_bad_output = 4;  // the report cannot be written

// What a run found in the table, for a caller that reports on it (the daily
// job): set when the table was read.
struct findings {
  bool table_read = false;
  int lines = 0;                   // the table's data lines
  std::string last_value;          // the last filled line's time ("... UTC" or "none ...")
  std::vector<std::string> stale;  // the stale stations' names (blanks trimmed), in table order
};

// args: the arguments after the program name. Text and messages go to out,
// errors to err. Returns the exit status. found, when given, receives what
// the run found.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        findings* found = nullptr);

// The report's default name: the table's name with its extension replaced by
// .html (or .html added when it has none), in the table's folder.
std::string default_report_name(const std::string& table);

}  // namespace report
