// The JSON of a v03 announcement, read by nlohmann's parser (RFC 8259) with
// the rules the listener adds: no object gives a name twice, nothing is
// nested deeper than 32 levels, and no byte order mark comes first. Anything
// else, trailing text included, is refused with the place and the reason.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace listener {

// The value of the whole text, or nothing with `error` saying where and why.
std::optional<nlohmann::json> read_strict_json(std::string_view text, std::string& error);

// The member of that name when `object` is an object holding it as a string.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name);

}  // namespace listener
