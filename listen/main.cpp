// rillex-listen: the day's files as the Datamart announces them (see listen_run.h).
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "listen_run.h"

namespace {

// The test suite's shorter waits, from RILLEX_LISTEN_TEST_TIMING
// ("not_found_ms=200,400;pause_ms=100;longest_pause_ms=800;heartbeat_s=2;
// poll_ms=50;look_ms=500;waits_ms=50,100;answer_s=2;deadline_s=10"); not for
// operators.
listener::listen_timing timing_of_tests() {
  listener::listen_timing t;
  const char* text = std::getenv("RILLEX_LISTEN_TEST_TIMING");
  std::istringstream in(text ? text : "");
  for (std::string item; std::getline(in, item, ';');) {
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq),
                      value = eq == std::string::npos ? "" : item.substr(eq + 1);
    const long long n = std::atoll(value.c_str());
    if (key == "not_found_ms") {
      t.not_found_waits.clear();
      std::istringstream waits(value);
      for (std::string w; std::getline(waits, w, ',');)
        t.not_found_waits.emplace_back(std::atoll(w.c_str()));
    } else if (key == "pause_ms") {
      t.first_pause = std::chrono::milliseconds(n);
    } else if (key == "longest_pause_ms") {
      t.longest_pause = std::chrono::milliseconds(n);
    } else if (key == "heartbeat_s") {
      t.heartbeat_s = static_cast<int>(n);
    } else if (key == "look_ms") {
      t.look_at_files = std::chrono::milliseconds(n);
    } else if (key == "poll_ms") {
      t.poll = std::chrono::milliseconds(n);
    } else if (key == "waits_ms") {
      t.transfers.retry_waits.clear();
      std::istringstream waits(value);
      for (std::string w; std::getline(waits, w, ',');)
        t.transfers.retry_waits.emplace_back(std::atoll(w.c_str()));
    } else if (key == "answer_s") {
      t.transfers.answer_timeout_s = static_cast<long>(n);
    } else if (key == "deadline_s") {
      t.transfers.deadline_s = static_cast<long>(n);
    }
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return listener::run(args, std::cout, std::cerr, rt::local_clock, timing_of_tests());
}
