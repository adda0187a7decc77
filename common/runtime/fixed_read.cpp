// Fixed-column numbers: implied decimals, blanks ignored, an all-blank field
// read as 0.
#include "runtime/fixed_read.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace rt {

namespace {
// The field without its blanks, into buf; false when it does not fit.
bool squeeze(std::string_view field, char* buf, std::size_t cap, std::size_t& n) {
  n = 0;
  for (char c : field) {
    if (c == ' ' || c == '\t') continue;
    // Only the characters kept count towards cap, so a wide field fits as long as its blanks make
    // up the difference.
    if (n == cap) return false;
    buf[n++] = c;
  }
  return true;
}
}  // namespace

bool read_fixed_int(std::string_view field, std::int32_t& v) {
  char buf[64];
  std::size_t n = 0;
  if (!squeeze(field, buf, sizeof buf, n)) return false;
  if (n == 0) {
    v = 0;
    return true;
  }
  const char* b = buf;
  // std::from_chars takes a leading minus but not a plus, so the plus is stepped over here.
  if (*b == '+') ++b;
  if (b == buf + n || (b[0] == '-' && b + 1 == buf + n)) return false;
  std::int32_t out = 0;
  auto r = std::from_chars(b, buf + n, out);
  // The whole text must be used up: "12.5" stops at the point and is refused, as is a value beyond
  // 32 bits. v then keeps its earlier value.
  if (r.ec != std::errc() || r.ptr != buf + n) return false;
  v = out;
  return true;
}

bool read_fixed_real(std::string_view field, int d, float& v) {
  char buf[96];
  std::size_t n = 0;
  // The limit of 64 leaves room in out, which takes the sign and mantissa plus an 'e' and a
  // rebuilt exponent of at most 11 characters.
  if (!squeeze(field, buf, 64, n)) return false;
  if (n == 0) {
    v = 0.0f;
    return true;
  }
  // Split sign, mantissa and exponent; the exponent may be a letter form or a bare sign.
  std::size_t i = 0;
  std::string_view s(buf, n);
  char out[96];
  std::size_t k = 0;
  if (s[i] == '+' || s[i] == '-') {
    if (s[i] == '-') out[k++] = '-';
    ++i;
  }
  std::size_t digits = 0;
  bool point = false;
  std::size_t mant_begin = k;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c >= '0' && c <= '9') {
      out[k++] = c;
      ++digits;
    } else if (c == '.' && !point) {
      out[k++] = c;
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return false;
  int exponent = 0;
  if (i < s.size()) {
    char c = s[i];
    // A letter is passed over, but a bare sign stays, being part of the exponent: "12-3" gives
    // mantissa 12 and exponent -3.
    if (c == 'e' || c == 'E' || c == 'd' || c == 'D')
      ++i;
    else if (c != '+' && c != '-')
      return false;
    if (i == s.size()) return false;
    const char* eb = s.data() + i;
    if (*eb == '+') ++eb;
    auto r = std::from_chars(eb, s.data() + s.size(), exponent);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  }
  (void)mant_begin;
  // The decimals are applied through the exponent, so a written one adds to them: "1234E2" with d
  // = 3 becomes 1234e-1, which is 123.4.
  if (!point) exponent -= d;  // implied decimals
  out[k++] = 'e';
  auto r = std::to_chars(out + k, out + sizeof out, exponent);
  k = static_cast<std::size_t>(r.ptr - out);
  float f = 0.0f;
  auto p = std::from_chars(out, out + k, f);
  // std::from_chars reports too large and too small alike, so the exponent's sign decides: with d
  // = 0, "1E99" becomes infinity and "1E-99" becomes 0.
  if (p.ec == std::errc::result_out_of_range) {
    f = exponent > 0 ? (out[0] == '-' ? -std::numeric_limits<float>::infinity()
                                      : std::numeric_limits<float>::infinity())
                     : 0.0f;
  } else if (p.ec != std::errc()) {
    return false;
  }
  v = f;
  return true;
}

}  // namespace rt
