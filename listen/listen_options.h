// rillex-listen's command line and its help.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace listener {

inline constexpr const char* default_broker = "amqps://anonymous:anonymous@dd.weather.gc.ca/";
inline constexpr const char* default_source = "https://dd.weather.gc.ca";

struct command_line {
  std::vector<std::string> configurations;
  std::string broker = default_broker;
  std::string source = default_source;  // without a trailing "/"
  std::string ca_file;
  std::string queue;  // empty: the default name
};

extern const std::string_view usage;
extern const std::string_view usage_line;

// The command line, or nothing with `error` saying what is wrong with it.
std::optional<command_line> parse_command_line(const std::vector<std::string>& args,
                                               std::string& error);

}  // namespace listener
