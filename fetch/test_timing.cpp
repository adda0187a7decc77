// The test suite's timing settings (test_timing.h).
#include "test_timing.h"

#include <cstdlib>
#include <sstream>

namespace fetch {

// Splits an environment setting into key and value pairs and hands each to a callback, which can
// be take_transfer_timing writing the ones it knows into a fetch_timing.
void for_each_test_setting(const char* name,
                           const std::function<void(const std::string& key, const std::string& value)>& take) {
  const char* text = std::getenv(name);
  std::istringstream in(text ? text : "");
  for (std::string item; std::getline(in, item, ';');) {
    // An item without '=' is passed whole as the key with an empty value; with several, the first
    // one splits, so "a=b=c" gives "a" and "b=c".
    const std::size_t eq = item.find('=');
    take(item.substr(0, eq), eq == std::string::npos ? "" : item.substr(eq + 1));
  }
}

std::vector<std::chrono::milliseconds> milliseconds_of(const std::string& list) {
  std::vector<std::chrono::milliseconds> waits;
  std::istringstream in(list);
  for (std::string w; std::getline(in, w, ',');) waits.emplace_back(std::atoll(w.c_str()));
  return waits;
}

bool take_transfer_timing(const std::string& key, const std::string& value, fetch_timing& t) {
  const long long n = std::atoll(value.c_str());
  if (key == "waits_ms") {
    // Replaces the whole list of waits; an empty value leaves none. Here n, which would be 50 for
    // "50,100,200", is not used.
    t.retry_waits = milliseconds_of(value);
  } else if (key == "answer_s") {
    t.answer_timeout_s = static_cast<long>(n);
  } else if (key == "low_speed_s") {
    t.low_speed_time_s = static_cast<long>(n);
  } else if (key == "deadline_s") {
    t.deadline_s = static_cast<long>(n);
  } else if (key == "max_download") {
    t.max_download_bytes = static_cast<std::uint64_t>(n);
  } else if (key == "max_list") {
    t.max_list_bytes = static_cast<std::uint64_t>(n);
  } else {
    return false;
  }
  return true;
}

}  // namespace fetch
