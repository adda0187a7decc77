// The little JSON an announcement of the v03 format is: one object of
// strings, numbers and nested objects. Read strictly (RFC 8259): anything
// else, trailing text included, is refused with the place and the reason.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace listener {

struct json_value {
  enum class kind { null, boolean, number, string, array, object };
  kind type = kind::null;
  bool boolean = false;
  std::string text;  // a string's value (UTF-8), or a number as written
  std::vector<json_value> items;
  std::map<std::string, json_value, std::less<>> members;

  // The member of that name when this is an object holding it.
  const json_value* member(std::string_view name) const;
  // The member's string, when it is one.
  std::optional<std::string> string_member(std::string_view name) const;
};

// The value of the whole text, or nothing with `error` saying where and why.
// Nesting deeper than 32 levels is refused.
std::optional<json_value> read_json(std::string_view text, std::string& error);

}  // namespace listener
