// The converter's command line: its usage text, and the informational options
// (--help, -h, --version) answered through the shell (shell/version.h).
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rillex {

// When the first argument asks for the help or the version, writes it to out
// and returns the exit status (0); otherwise returns nothing and the run goes
// on. Touches no file. A configuration file name begins with its year, never
// with "-", so no configuration is taken for an option.
std::optional<int> informational_option(const std::vector<std::string>& args, std::ostream& out);

}  // namespace rillex
