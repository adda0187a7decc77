// rillex-fetch: today's downloads from the MSC Datamart (see fetch_run.h).
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fetch_run.h"

namespace {

// The test suite's shorter waits and bounds, from RILLEX_FETCH_TEST_TIMING
// ("waits_ms=50,100,200;answer_s=2;low_speed_s=3;deadline_s=20;
// max_download=100000;max_list=100000"); not for operators.
fetch::fetch_timing timing_of_tests() {
  fetch::fetch_timing t;
  const char* text = std::getenv("RILLEX_FETCH_TEST_TIMING");
  std::istringstream in(text ? text : "");
  for (std::string item; std::getline(in, item, ';');) {
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq),
                      value = eq == std::string::npos ? "" : item.substr(eq + 1);
    const long long n = std::atoll(value.c_str());
    if (key == "waits_ms") {
      t.retry_waits.clear();
      std::istringstream waits(value);
      for (std::string w; std::getline(waits, w, ',');)
        t.retry_waits.emplace_back(std::atoll(w.c_str()));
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
    }
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return fetch::run(args, std::cout, std::cerr, rt::local_clock, timing_of_tests());
}
