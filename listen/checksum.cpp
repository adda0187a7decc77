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

// OpenSSL's block decoding pads its output to whole groups of three bytes
// and takes '=' anywhere as a zero digit, so the padding is counted here and
// the result encoded again: only the one canonical writing of the bytes
// (padding in place, the bits it leaves over zero, no blanks) is taken.
std::optional<std::string> from_base64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::size_t pad = 0;
  while (pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  std::string out(text.size() / 4 * 3, '\0');
  const int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                      reinterpret_cast<const unsigned char*>(text.data()),
                                      static_cast<int>(text.size()));
  if (decoded < 0 || static_cast<std::size_t>(decoded) != out.size()) return std::nullopt;
  out.resize(out.size() - pad);
  std::string again(text.size(), '\0');
  EVP_EncodeBlock(reinterpret_cast<unsigned char*>(again.data()),
                  reinterpret_cast<const unsigned char*>(out.data()), static_cast<int>(out.size()));
  if (again != text) return std::nullopt;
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
