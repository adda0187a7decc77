// The informational options of the command line (--help, -h, --version), and
// the program's version and build date.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rillex {

// The program's version, e.g. "1.0.0".
std::string_view version();
// The build date, YYYY-MM-DD (reproducible: the date the build was told, or that
// of the sources' last commit).
std::string_view build_date();

// When the first argument asks for the help or the version, writes it to out
// and returns the exit status (0); otherwise returns nothing and the run goes
// on. Touches no file. A configuration file name begins with its year, never
// with "-", so no configuration is taken for an option.
std::optional<int> informational_option(const std::vector<std::string>& args, std::ostream& out);

}  // namespace rillex
