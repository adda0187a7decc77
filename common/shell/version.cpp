// The version, the build date, and the answers to --help and --version.
#include "shell/version.h"

#include <ostream>

#include "build_info.h"

namespace shell {

std::string_view version() {
  return RILLEX_VERSION;
}

std::string_view build_date() {
  return RILLEX_BUILD_DATE;
}

std::optional<int> informational_option(const std::vector<std::string>& args, const program& p,
                                        std::ostream& out) {
  if (args.empty()) return std::nullopt;
  const std::string& a = args[0];
  if (a == "--help" || a == "-h") {
    out << p.usage;
  } else if (a == "--version") {
    out << p.name << " " << version() << " (built " << build_date() << ")\n";
  } else {
    return std::nullopt;
  }
  out.flush();
  return 0;
}

}  // namespace shell
