// One run at a time in a watershed's folder: the converter, rillex-fetch and
// rillex-daily all hold the folder's lock while they work, and a run that
// finds it held stops at once with the same status and the same words.
#pragma once

#include <string>
#include <string_view>

namespace shell {

// Held while a run works in the folder: a second run started meanwhile stops at once.
inline constexpr const char* run_lock = "rillex.lock";
// The exit status of a run that found another run working in its folder.
inline constexpr int status_folder_busy = 4;

// "another run is working in this folder (it holds rillex.lock): this run
// stops and changes nothing", after `who` ("Another run of Rillex", "another run").
std::string folder_busy_message(std::string_view who);

}  // namespace shell
