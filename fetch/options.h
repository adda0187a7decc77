// rillex-fetch's command line: the usage text, --help and --version, and the
// options read and checked before anything else is done.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fetch {

// The options of a run, checked.
struct command_line {
  std::string configuration;
  std::string source;  // no trailing '/'; http:// or https://
  int jobs = 4;
  std::string ca_file;  // as given; empty: none
  bool missing_only = false;  // only the stations whose file for today is not there
};

// The whole --help text.
extern const std::string_view usage;

// The command line, or nothing with `error` saying what is wrong with it.
std::optional<command_line> parse(const std::vector<std::string>& args, std::string& error);

// --help and --version answered on `out`, the command line read and the CA
// file checked (errors on `err`); a status when the run ends here.
std::optional<int> read_command_line(const std::vector<std::string>& args, std::ostream& out,
                                     std::ostream& err, command_line& cl);

}  // namespace fetch
