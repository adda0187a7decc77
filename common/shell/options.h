// The option loop every program's command line goes through: options that
// take a value (the next argument), options that stand alone, and the other
// arguments (the names of files) in the order given. What an option means is
// the program's: the loop only hands each over, and stops at the first fault.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

struct option_table {
  std::vector<std::string_view> with_value;  // "--source": the next argument is its value
  std::vector<std::string_view> flags;       // "--no-fetch"
  // Whether a lone "-" is a name (true) or an unknown option (false).
  bool dash_is_name = false;
};

// Takes one option and its value ("" for a flag), or one name; returns what is
// wrong with it, or "" to go on.
using take_option = std::function<std::string(const std::string& option, const std::string& value)>;
using take_name = std::function<std::string(const std::string& name)>;

// Walks args in order. Returns "" when every argument was taken, or the first
// fault: "<option> needs a value" (the last argument takes a value),
// "unknown option <arg>" (any other argument that begins with "-"), or what a
// taker returned. A repeated option is handed over each time.
std::string walk_options(const std::vector<std::string>& args, const option_table& table,
                         const take_option& on_option, const take_name& on_name);

}  // namespace shell
