// rillex-fetch: today's downloads from the MSC Datamart (see fetch_run.h).
#include <iostream>
#include <string>
#include <vector>

#include "fetch_run.h"
#include "test_timing.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // The test suite's shorter waits and bounds ("waits_ms=50,100,200;answer_s=2;
  // low_speed_s=3;deadline_s=20;max_download=100000;max_list=100000").
  fetch::fetch_timing timing;
  fetch::for_each_test_setting("RILLEX_FETCH_TEST_TIMING",
                               [&](const std::string& key, const std::string& value) {
                                 fetch::take_transfer_timing(key, value, timing);
                               });
  return fetch::run(args, std::cout, std::cerr, rt::local_clock, timing);
}
