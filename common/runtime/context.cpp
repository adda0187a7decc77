// The run's context: the console lines, the wait for Enter, the local clock,
// and the stops with their read-error reports.
#include "runtime/context.h"

#include <chrono>
#include <ctime>
#include <iostream>
#include <istream>
#include <ostream>

namespace rt {

clock_reading local_clock() {
  using namespace std::chrono;
  auto now = system_clock::now();
  auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
  std::time_t secs = static_cast<std::time_t>(ms / 1000);
  long millis = static_cast<long>(ms % 1000);
  if (millis < 0) {
    millis += 1000;
    --secs;
  }
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &secs);
#else
  localtime_r(&secs, &tm);
#endif
  return {tm.tm_year + 1900, tm.tm_mon + 1,           tm.tm_mday, tm.tm_hour, tm.tm_min,
          tm.tm_sec,         static_cast<int>(millis)};
}

std::ostream& context::diagnostics() {
  return diag ? *diag : std::cerr;
}

// Free-format lines end at their last non-blank character.
void context::print(const list_line& l) {
  out << trim_right(l.str()) << '\n';
}

void context::print_raw(std::string_view s) {
  out << s << '\n';
}

void context::wait_for_enter() {
  out.flush();
  std::string ignored;
  std::getline(in, ignored);
}

void stop(std::string_view message, int status) {
  throw stop_signal{std::string(message), status};
}

namespace {
// What stopped a read, for a read of the lines of a file or of one line alone.
std::string what_went_wrong(const read_result& r, std::string_view source) {
  const std::string item = std::to_string(r.item);
  if (r.status == read_status::end && r.open_quote)
    return "the quote that opens item " + item + " is not closed";
  if (r.status == read_status::end)
    return "the " + std::string(source) + " ended before item " + item + " was read";
  return "item " + item + " '" + std::string(r.token) + "' is not a valid value";
}
}  // namespace

void stop_on_read_error(const channel& ch, const read_result& r) {
  stop("Error reading file " + ch.name() + " at line " + std::to_string(ch.line_number()) + ": " +
           what_went_wrong(r, "file"),
       2);
}

void stop_on_read_error(std::string_view what, const read_result& r) {
  stop("Error reading " + std::string(what) + ": " + what_went_wrong(r, "line"), 2);
}

}  // namespace rt
