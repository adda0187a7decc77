// Fixed-width text fields: the system's texts are blank-padded fields of a
// given width. Assigning pads with blanks or cuts on the right, comparisons
// ignore trailing blanks, positions count from 1.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

namespace rt {

// Whether the 32 characters at p are all blanks. Fields are often wide and
// mostly blank, so the trims below pass over runs of blanks 32 at a time.
inline bool blank32(const char* p) {
  constexpr std::uint64_t eight_blanks = 0x2020202020202020ULL;
  std::uint64_t w[4];
  std::memcpy(w, p, 32);
  return ((w[0] ^ eight_blanks) | (w[1] ^ eight_blanks) | (w[2] ^ eight_blanks) |
          (w[3] ^ eight_blanks)) == 0;
}

// Length of a text without its trailing blanks.
constexpr std::size_t len_trim(std::string_view s) {
  std::size_t n = s.size();
  if (!std::is_constant_evaluated())
    while (n >= 32 && blank32(s.data() + n - 32)) n -= 32;
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

constexpr std::string_view trim_right(std::string_view s) { return s.substr(0, len_trim(s)); }

// Text without leading blanks.
constexpr std::string_view trim_left(std::string_view s) {
  std::size_t i = 0;
  if (!std::is_constant_evaluated())
    while (i + 32 <= s.size() && blank32(s.data() + i)) i += 32;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// Equality of two texts as fixed-width fields: trailing blanks do not count.
constexpr bool same_text(std::string_view a, std::string_view b) {
  return trim_right(a) == trim_right(b);
}

// Characters first..last (1-based, inclusive) of a text; positions past its
// end read as blanks only in the sense that they are left out.
constexpr std::string_view sub(std::string_view s, std::size_t first, std::size_t last) {
  if (first < 1) first = 1;
  if (last < first || first > s.size()) return {};
  return s.substr(first - 1, std::min(last, s.size()) - first + 1);
}

// A writable view of a fixed-width field held elsewhere.
struct field {
  char* p;
  std::size_t n;
  void assign(std::string_view v) const {
    std::size_t k = std::min(v.size(), n);
    if (k) std::memmove(p, v.data(), k);
    if (n > k) std::memset(p + k, ' ', n - k);
  }
  std::string_view view() const { return {p, n}; }
};

// Copy v into the field of width n (pad with blanks or cut on the right).
inline void assign(char* p, std::size_t n, std::string_view v) { field{p, n}.assign(v); }

template <std::size_t N>
struct text {
  static constexpr std::size_t width = N;
  std::array<char, N> c;

  text() { c.fill(' '); }
  text(std::string_view v) { assign(v); }  // NOLINT: a text is made from any text
  text(const char* v) { assign(v); }       // NOLINT
  template <std::size_t M>
  text(const text<M>& o) {  // NOLINT: copying between widths pads or cuts
    assign(o.view());
  }
  text& operator=(std::string_view v) {
    assign(v);
    return *this;
  }
  text& operator=(const char* v) {
    assign(v);
    return *this;
  }
  template <std::size_t M>
  text& operator=(const text<M>& o) {
    assign(o.view());
    return *this;
  }

  void assign(std::string_view v) { field{c.data(), N}.assign(v); }
  rt::field as_field() { return {c.data(), N}; }

  std::string_view view() const { return {c.data(), N}; }
  std::string_view trimmed() const { return trim_right(view()); }
  std::size_t len_trim() const { return rt::len_trim(view()); }
  std::string str() const { return std::string(trimmed()); }
  // Characters first..last, 1-based inclusive.
  std::string_view sub(std::size_t first, std::size_t last) const {
    return rt::sub(view(), first, last);
  }
  char& operator()(std::size_t i) { return c[i - 1]; }
  char operator()(std::size_t i) const { return c[i - 1]; }

  friend bool operator==(const text& a, std::string_view b) { return same_text(a.view(), b); }
  template <std::size_t M>
  friend bool operator==(const text& a, const text<M>& b) {
    return same_text(a.view(), b.view());
  }
};

}  // namespace rt
