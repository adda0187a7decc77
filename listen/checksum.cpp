// Checksums of files and downloads through OpenSSL's digests (checksum.h).
#include "checksum.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

namespace listener {

std::string_view method_name(checksum_method method) {
  return method == checksum_method::md5 ? "md5" : method == checksum_method::sha512 ? "sha512" : "none";
}

struct checksum::state {
  EVP_MD_CTX* ctx = nullptr;
};

checksum::checksum(checksum_method method) : state_(std::make_unique<state>()) {
  state_->ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(state_->ctx, method == checksum_method::md5 ? EVP_md5() : EVP_sha512(),
                    nullptr);
}

checksum::~checksum() { EVP_MD_CTX_free(state_->ctx); }

void checksum::take(std::string_view piece) {
  EVP_DigestUpdate(state_->ctx, piece.data(), piece.size());
}

std::string checksum::finish() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(state_->ctx, digest, &n);
  return std::string(reinterpret_cast<const char*>(digest), n);
}

std::optional<std::string> file_digest(const std::string& native_name, checksum_method method) {
  if (method == checksum_method::none) return std::nullopt;
  std::FILE* f = std::fopen(native_name.c_str(), "rb");
  if (!f) return std::nullopt;
  checksum sum(method);
  std::vector<char> piece(64 * 1024);
  while (std::size_t n = std::fread(piece.data(), 1, piece.size(), f))
    sum.take(std::string_view(piece.data(), n));
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  return sum.finish();
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int base64_digit(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::optional<std::string> from_hex(std::string_view text) {
  if (text.empty() || text.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = hex_digit(text[i]), lo = hex_digit(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

std::optional<std::string> from_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  std::string out;
  unsigned bits = 0;
  int held = 0;
  for (std::size_t i = 0; i < text.size() - pad; ++i) {
    const int d = base64_digit(text[i]);
    if (d < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(d);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out += static_cast<char>((bits >> held) & 0xFF);
    }
  }
  // The bits left over by the padding are zero in a canonical text.
  if (held > 0 && (bits & ((1u << held) - 1)) != 0) return std::nullopt;
  return out;
}

std::string to_hex(std::string_view bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace listener
