// The log wsc_fetch.txt, one line per station (and the station list) and run,
// appended run after run, and the showing of text that came from the
// network: the one place of the log's format.
//
// A line: "yyyy-mm-dd hh:mm:ss<TAB>station<TAB>address<TAB>status<TAB>bytes<TAB>outcome"
// ending as the system's lines end; a status of 0 is written "-".
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "runtime/context.h"

namespace fetch {

// Text that came from the network (an address, a server's words, a field of
// a body), fit for a terminal and a tab-separated log: control characters
// (C0, DEL, and C1 as UTF-8) are shown as \xNN, and text longer than 400
// characters so shown is cut there and ends in "...".
std::string shown(std::string_view text);

// The log, opened for appending in the working directory; lines written by
// several threads at once stay whole.
class fetch_log_file {
 public:
  explicit fetch_log_file(std::function<rt::clock_reading()> clock);
  ~fetch_log_file();
  fetch_log_file(const fetch_log_file&) = delete;
  fetch_log_file& operator=(const fetch_log_file&) = delete;
  bool open() const { return f_ != nullptr; }
  // One line, stamped with the clock's time; station, url and outcome shown.
  void write(const std::string& station, const std::string& url, int status, std::uint64_t bytes,
             const std::string& outcome);

 private:
  std::function<rt::clock_reading()> clock_;
  std::FILE* f_ = nullptr;
  std::mutex mutex_;
};

}  // namespace fetch
