// Edit descriptors. Fw.d is written for every value of every table, so its
// common case (d <= 8, values below 9e9, fields up to 48 columns) scales the
// value exactly in double precision (a 24-bit significand times 10^d stays
// exact), rounds with the default round-half-even mode and builds the field
// in a local buffer without any allocation; other values go through
// std::to_chars, which is exact as well.
#include "runtime/edit.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace rt {

namespace {

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};

void put_stars(std::string& out, int w) {
  out.append(static_cast<std::size_t>(w), '*');
}

// Append digits (no sign) with the point inserted before the last d digits,
// right-justified in w, honouring the leading-zero and sign rules.
// `digits` holds the rounded magnitude times 10^d as decimal digits.
void place_fixed(std::string& out, bool negative, std::string_view digits, int w, int d) {
  // Integer part: digits except the last d; may be empty (magnitude below 1).
  std::size_t nd = digits.size();
  std::size_t ud = static_cast<std::size_t>(d);
  std::string_view int_part, frac_part;
  char frac_buf[64];
  if (nd > ud) {
    int_part = digits.substr(0, nd - ud);
    frac_part = digits.substr(nd - ud);
  } else {
    std::size_t zeros = ud - nd;
    if (ud > sizeof frac_buf) {
      put_stars(out, w);
      return;
    }
    std::memset(frac_buf, '0', zeros);
    std::memcpy(frac_buf + zeros, digits.data(), nd);
    frac_part = std::string_view(frac_buf, ud);
  }
  std::size_t core = int_part.size() + 1 + ud + (negative ? 1 : 0);
  bool lead_zero = int_part.empty();
  if (core > static_cast<std::size_t>(w)) {
    put_stars(out, w);
    return;
  }
  if (lead_zero && core + 1 <= static_cast<std::size_t>(w))
    ++core;
  else
    lead_zero = false;
  out.append(static_cast<std::size_t>(w) - core, ' ');
  if (negative) out.push_back('-');
  if (lead_zero) out.push_back('0');
  out.append(int_part);
  out.push_back('.');
  out.append(frac_part);
}

}  // namespace

void put_a(std::string& out, std::string_view v, int w) {
  std::size_t uw = static_cast<std::size_t>(w);
  if (v.size() >= uw) {
    out.append(v.substr(0, uw));
  } else {
    out.append(uw - v.size(), ' ');
    out.append(v);
  }
}

void put_i(std::string& out, std::int64_t v, int w, int m) {
  char buf[32];
  std::uint64_t mag = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mag);
  std::size_t nd = static_cast<std::size_t>(end - buf);
  std::size_t digits = nd;
  if (m >= 0) {
    if (m == 0 && v == 0)
      digits = 0;  // Iw.0 of zero is all blanks
    else if (static_cast<std::size_t>(m) > digits)
      digits = static_cast<std::size_t>(m);
  }
  std::size_t need = digits + (v < 0 ? 1 : 0);
  if (need > static_cast<std::size_t>(w)) {
    put_stars(out, w);
    return;
  }
  out.append(static_cast<std::size_t>(w) - need, ' ');
  if (v < 0) out.push_back('-');
  if (digits == 0) return;
  out.append(digits - nd, '0');
  out.append(buf, nd);
}

namespace {

// "00" to "99": the digits of a number are produced two at a time.
constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Fw.d for finite values with d <= 8 below 9e9 and w <= 48: the field is
// built right to left in a local buffer and appended once. False when the
// value or layout is outside that range.
bool put_f_fast(std::string& out, float v, int w, int d) {
  constexpr int kMaxWidth = 48;
  if (d < 0 || d > 8 || w <= 0 || w > kMaxWidth || !std::isfinite(v)) return false;
  const bool negative = std::signbit(v);
  const double mag = std::fabs(static_cast<double>(v));
  if (!(mag < 9.0e9)) return false;
  // Exact: mag has a 24-bit significand and 10^d fits 27 bits. Below 2^52,
  // adding and taking away 2^52 rounds to an integer, an exact half to the
  // even one (the default rounding mode); above, the product is an integer.
  double r = mag * kPow10[d];
  if (r < 0x1p52) r = (r + 0x1p52) - 0x1p52;
  std::uint64_t s = static_cast<std::uint64_t>(r);
  char buf[kMaxWidth + 16];
  std::memset(buf, ' ', sizeof buf);
  char* const end = buf + sizeof buf;
  char* q = end;
  int k = d;
  for (; k >= 2; k -= 2) {
    q -= 2;
    std::memcpy(q, kPairs + 2 * (s % 100), 2);
    s /= 100;
  }
  if (k) {
    *--q = static_cast<char>('0' + s % 10);
    s /= 10;
  }
  *--q = '.';
  const bool int_part = s != 0;
  for (; s >= 100; s /= 100) {
    q -= 2;
    std::memcpy(q, kPairs + 2 * (s % 100), 2);
  }
  if (s >= 10) {
    q -= 2;
    std::memcpy(q, kPairs + 2 * s, 2);
  } else if (s > 0) {
    *--q = static_cast<char>('0' + s);
  }
  int len = static_cast<int>(end - q) + (negative ? 1 : 0);
  if (len > w) {
    put_stars(out, w);
    return true;
  }
  if (!int_part && len < w) *--q = '0';  // "0.50" where the field has room, ".50" where not
  if (negative) *--q = '-';
  out.append(end - w, static_cast<std::size_t>(w));
  return true;
}

}  // namespace

void put_f(std::string& out, float v, int w, int d) {
  if (put_f_fast(out, v, w, d)) return;
  if (std::isnan(v)) {
    if (w >= 3) {
      out.append(static_cast<std::size_t>(w) - 3, ' ');
      out.append("NaN");
    } else {
      put_stars(out, w);
    }
    return;
  }
  bool negative = std::signbit(v);
  if (std::isinf(v)) {
    std::string_view s = negative ? "-Infinity" : "Infinity";
    if (static_cast<int>(s.size()) > w) s = negative ? "-Inf" : "Inf";
    if (static_cast<int>(s.size()) > w && !negative) s = "+";  // never fits below
    if (static_cast<int>(s.size()) > w || s == "+") {
      put_stars(out, w);
    } else {
      put_a(out, s, w);
    }
    return;
  }
  double mag = std::fabs(static_cast<double>(v));
  char buf[400];
  std::string_view digits;
  if (d >= 0 && d <= 8 && mag < 9.0e9) {
    // Exact: mag has a 24-bit significand, 10^d fits 27 bits.
    double scaled = std::nearbyint(mag * kPow10[d]);
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint64_t>(scaled));
    digits = std::string_view(buf, static_cast<std::size_t>(r.ptr - buf));
  } else {
    auto r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::fixed, d);
    if (r.ec != std::errc()) {
      put_stars(out, w);
      return;
    }
    // Drop the point: the digits of mag * 10^d.
    std::size_t n = 0;
    for (char* p = buf; p < r.ptr; ++p)
      if (*p != '.') buf[n++] = *p;
    digits = std::string_view(buf, n);
  }
  // Strip leading zeros so that "0" digits mean an empty integer part.
  while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
  if (digits == "0") digits = std::string_view(digits.data(), 0);
  place_fixed(out, negative, digits, w, d);
}

void put_e(std::string& out, float v, int w, int d) {
  bool negative = std::signbit(v);
  if (std::isnan(v) || std::isinf(v)) {
    put_f(out, v, w, d);
    return;
  }
  double mag = std::fabs(static_cast<double>(v));
  char mant[64];
  int exponent = 0;
  if (d < 1 || d > 40) {
    put_stars(out, w);
    return;
  }
  if (mag == 0.0) {
    std::memset(mant, '0', static_cast<std::size_t>(d));
    exponent = 0;
  } else {
    char buf[128];
    // d significant digits: d.ddd...e+XX with d-1 decimals.
    auto r = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, d - 1);
    if (r.ec != std::errc()) {
      put_stars(out, w);
      return;
    }
    std::size_t n = 0;
    char* p = buf;
    for (; p < r.ptr && *p != 'e'; ++p)
      if (*p != '.') mant[n++] = *p;
    int e10 = 0;
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, e10);
    exponent = e10 + 1;  // 0.ddd form
  }
  // Layout: [-][0].ddddE+ee
  char tail[16];
  int ae = exponent < 0 ? -exponent : exponent;
  int tn = 0;
  if (ae <= 99) {
    tail[tn++] = 'E';
    tail[tn++] = exponent < 0 ? '-' : '+';
    tail[tn++] = static_cast<char>('0' + ae / 10);
    tail[tn++] = static_cast<char>('0' + ae % 10);
  } else {
    tail[tn++] = exponent < 0 ? '-' : '+';
    tail[tn++] = static_cast<char>('0' + ae / 100);
    tail[tn++] = static_cast<char>('0' + (ae / 10) % 10);
    tail[tn++] = static_cast<char>('0' + ae % 10);
  }
  int core = (negative ? 1 : 0) + 1 + d + tn;
  if (core > w) {
    put_stars(out, w);
    return;
  }
  bool lead_zero = core + 1 <= w;
  if (lead_zero) ++core;
  out.append(static_cast<std::size_t>(w - core), ' ');
  if (negative) out.push_back('-');
  if (lead_zero) out.push_back('0');
  out.push_back('.');
  out.append(mant, static_cast<std::size_t>(d));
  out.append(tail, static_cast<std::size_t>(tn));
}

std::string edit_f(float v, int w, int d) {
  std::string s;
  put_f(s, v, w, d);
  return s;
}
std::string edit_e(float v, int w, int d) {
  std::string s;
  put_e(s, v, w, d);
  return s;
}
std::string edit_i(std::int64_t v, int w, int m) {
  std::string s;
  put_i(s, v, w, m);
  return s;
}

}  // namespace rt
