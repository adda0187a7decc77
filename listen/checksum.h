// The checksums an announcement carries (MD5 or SHA-512 of the file's
// bytes), computed piece by piece as a download arrives or from a landed
// file, and the two ways the formats write them (hex in v02, base64 in v03).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace listener {

enum class checksum_method { none, md5, sha512 };

// "md5" or "sha512".
std::string_view method_name(checksum_method method);

class checksum {
 public:
  explicit checksum(checksum_method method);
  ~checksum();
  checksum(const checksum&) = delete;
  checksum& operator=(const checksum&) = delete;
  void take(std::string_view piece);
  // The digest's bytes; the checksum is then done with.
  std::string finish();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// The digest of a whole file (native name), or nothing when it cannot be read.
std::optional<std::string> file_digest(const std::string& native_name, checksum_method method);

// Bytes from hex (either case) or base64 (with its padding); nothing when
// the text is not that.
std::optional<std::string> from_hex(std::string_view text);
std::optional<std::string> from_base64(std::string_view text);
std::string to_hex(std::string_view bytes);

}  // namespace listener
