// Writing a whole small file (a configuration) so that no reader ever sees it
// half written: under a temporary name of its own, created exclusively and
// never through a link, synced, then given its name in one step. Every
// failure removes the temporary.
#pragma once

#include <string>
#include <string_view>

namespace rt {

enum class naming {
  new_only,  // the name must not exist: an existing file is never replaced
  replace,   // an existing file is replaced in one step
};

// Writes contents as the file `name` (backslashes as in the system's file
// names). Returns an empty text when done, else what went wrong; with
// new_only, a name that exists already fails with "exists" and is left as it is.
std::string write_whole_file(std::string_view name, std::string_view contents, naming how);

}  // namespace rt
