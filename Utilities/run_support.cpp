// What several steps share: the stop on an unusable input, the read of a line
// that must be there, and the month names.
#include <string>

#include "driver.h"

namespace rillex {

void abort_run(std::string_view what) {
  rt::stop("Program aborted in Rillex: " + std::string(what));
}

void abort_at_line(std::string_view file, long line, std::string_view what) {
  abort_run(std::string(file) + " line " + std::to_string(line) + ": " + std::string(what));
}

void need_line(rt::channel& ch, std::string_view& l) {
  if (!ch.read_line(l)) rt::stop_on_read_error(ch, end_of_file);
}

int IMONTH(std::string_view month_key) {
  static constexpr const char* names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string_view key = month_key.substr(0, 3);
  for (int m = 0; m < 12; ++m)
    if (key == names[m]) return m + 1;
  return 0;
}

}  // namespace rillex
