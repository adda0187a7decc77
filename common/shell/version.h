// The version and the build date every program shows, and its --help and
// --version: the first argument asks for the usage text or the version line,
// and the program ends with status 0 having touched no file.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace shell {

// The programs' version, e.g. "1.0.0".
std::string_view version();
// The build date, YYYY-MM-DD (reproducible: the date the build was told, or that
// of the sources' last commit).
std::string_view build_date();

// What a program says of itself.
struct program {
  std::string_view name;   // "rillex-daily"
  std::string_view usage;  // the whole --help text
};

// When the first argument is --help, -h or --version, writes the usage text or
// "<name> <version> (built <date>)" to out and returns 0; otherwise returns
// nothing and the run goes on. The same words later on the line are not taken
// for a question: each program's own loop sees them.
std::optional<int> informational_option(const std::vector<std::string>& args, const program& p,
                                        std::ostream& out);

}  // namespace shell
