// An announcement as the Datamart's broker sends it, in either of its two
// formats: v02 (a line "PUBTIME BASEURL RELPATH" with the checksum and the
// size in AMQP headers) and v03 (a JSON object). Read strictly: a message
// that is not its format's is refused with the reason, never guessed at.
// The file is always fetched from its address; inline content is never taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "checksum.h"

namespace listener {

enum class announcement_format { v02, v03 };

// What the announcement says happened to the file.
enum class file_operation { written, removed, linked, renamed };

struct announcement {
  announcement_format format = announcement_format::v02;
  std::string topic;
  std::string pub_time;  // as sent
  std::chrono::sys_time<std::chrono::milliseconds> published{};
  std::string base_url;
  std::string rel_path;
  std::string retrieve_path;  // v03's path to download from instead, when given
  checksum_method method = checksum_method::none;
  std::string digest;  // the checksum's bytes, when method is not none
  std::optional<std::uint64_t> size;
  file_operation operation = file_operation::written;
};

// The message's AMQP headers whose values are strings, as sent.
using header_list = std::vector<std::pair<std::string, std::string>>;

// The largest message taken: anything larger is refused unread.
inline constexpr std::size_t largest_message = 64 * 1024;

// The announcement in a message, or nothing with `refusal` saying why.
std::optional<announcement> read_announcement(std::string_view topic, std::string_view body,
                                              const header_list& headers, std::string& refusal);

// Whether text is well-formed UTF-8 (no overlong forms, surrogates or values
// past U+10FFFF).
bool is_utf8(std::string_view text);

// A publication time of either format ("20261217082014.381",
// "20261217T082014.381Z"), UTC.
std::optional<std::chrono::sys_time<std::chrono::milliseconds>> read_pub_time(
    std::string_view text, announcement_format format);

}  // namespace listener
