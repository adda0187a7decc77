// The test suite's shorter waits and bounds, read from an environment setting
// of the suite ("waits_ms=50,100,200;answer_s=2;deadline_s=20"): items
// "key=value" apart by ";", a list of milliseconds apart by ",". Only the
// programs' mains read it; it is not for operators.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "fetch_run.h"

namespace fetch {

// Hands each "key=value" item of the setting `name` (unset: none) to take.
void for_each_test_setting(const char* name,
                           const std::function<void(const std::string& key, const std::string& value)>& take);

// "50,100,200" as milliseconds.
std::vector<std::chrono::milliseconds> milliseconds_of(const std::string& list);

// Takes an item of the transfers' timing (waits_ms, answer_s, low_speed_s,
// deadline_s, max_download, max_list); false when the key is another's.
bool take_transfer_timing(const std::string& key, const std::string& value, fetch_timing& t);

}  // namespace fetch
