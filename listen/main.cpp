// rillex-listen: the day's files as the Datamart announces them (see listen_run.h).
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "listen_run.h"
#include "test_timing.h"

namespace {

// The test suite's shorter waits ("not_found_ms=200,400;pause_ms=100;
// longest_pause_ms=800;heartbeat_s=2;poll_ms=50;look_ms=500", and the
// transfers' "waits_ms=50,100;answer_s=2;deadline_s=10").
void take_listen_timing(const std::string& key, const std::string& value, listener::listen_timing& t) {
  // The transfers' settings are tried first, and a key they take ends here; the chain below sees
  // only the names they leave.
  if (fetch::take_transfer_timing(key, value, t.transfers)) return;
  // Read for every remaining key, but not_found_ms ignores it and parses the whole list itself:
  // "200,400" would give 200 here. Text without a leading number gives 0.
  const long long n = std::atoll(value.c_str());
  if (key == "not_found_ms") {
    t.not_found_waits = fetch::milliseconds_of(value);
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
  }
}

}  // namespace

int main(int argc, char** argv) {
  // The program's own name is left out. With argc 0 both ends are the same pointer, so the list is
  // empty instead of starting past its end.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  listener::listen_timing timing;
  fetch::for_each_test_setting("RILLEX_LISTEN_TEST_TIMING",
                               [&](const std::string& key, const std::string& value) {
                                 take_listen_timing(key, value, timing);
                               });
  return listener::run(args, std::cout, std::cerr, rt::local_clock, timing);
}
