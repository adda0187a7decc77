// The listener's log, wsc_listen.txt beside the dated folders of a download
// root: one line per message handled, once its outcome is known, appended
// with the time, the station, the address, the outcome, the bytes fetched and
// the seconds from the announcement's publication to the landed file
// ("-" when nothing landed), separated by tabs. What came from the network is
// written with its control characters shown.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "handling.h"
#include "runtime/context.h"

namespace listener {

inline constexpr const char* listen_log_name = "wsc_listen.txt";

// One line, without its end.
std::string log_line(const rt::clock_reading& time, const handled& h);

class listen_log {
 public:
  explicit listen_log(std::function<rt::clock_reading()> clock) : clock_(std::move(clock)) {}
  ~listen_log();
  listen_log(const listen_log&) = delete;
  listen_log& operator=(const listen_log&) = delete;
  // The line appended to the log of each of h.roots; the error of a log
  // that cannot be written, once per root, empty otherwise.
  std::string write(const handled& h);

 private:
  std::function<rt::clock_reading()> clock_;
  std::map<std::string, std::FILE*> files_;  // by root
};

}  // namespace listener
