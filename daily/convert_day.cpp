// The day's table, through the converter's own run under the job's lock; its
// console goes to rillex_console.txt.
#include <ostream>
#include <sstream>

#include "Rillex.h"
#include "job.h"

namespace daily {

int job::convert(const std::string& configuration) {
  std::ostringstream said;
  std::istringstream no_input;
  const int s =
      rillex::run({configuration}, said, no_input, clock, rt::folder_locking::held_by_caller);
  if (console) {
    console << said.str();
    console.flush();
  }
  // Its account of a stop, indented under the summary's line.
  last_console_lines.clear();
  std::istringstream account(s == 0 ? std::string() : rillex::last_lines(said.str(), 4));
  for (std::string l; std::getline(account, l);) last_console_lines += "  " + l + "\n";
  return s;
}

void job::convert_day() {
  const int s = convert(day_cfg);
  if (s == 0) return;
  summary << "the converter stopped on " << day_cfg << " (status " << s << "; see " << console_file
          << "); the table is as it was:\n"
          << last_console_lines;
  status = s;
  halted = true;
}

}  // namespace daily
