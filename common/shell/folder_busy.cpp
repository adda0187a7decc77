// The words of a run that finds its folder busy (folder_busy.h).
#include "shell/folder_busy.h"

namespace shell {

std::string folder_busy_message(std::string_view who) {
  return std::string(who) + " is working in this folder (it holds " + run_lock +
         "): this run stops and changes nothing";
}

}  // namespace shell
