// Text routines of the EnSim format library. They work on views of the input,
// cut to the width of the work buffer the routine is defined with, so that a
// call costs time in proportion to the line and not to the buffer.
#include "EF_ParseUtilities.h"

#include <algorithm>
#include <string>

namespace tarnbeck {

namespace {

constexpr char blank = ' ';
constexpr char tab = '\t';
constexpr char quote = '"';

bool is_space(char c) {
  return c == blank || c == tab;
}

// The first `width` characters of a text, the rest of a fixed buffer being blanks.
std::string_view cut(std::string_view s, std::size_t width) {
  return s.substr(0, std::min(s.size(), width));
}

// Passes over leading blanks and tabs: the line as it reads after Detab and
// the removal of its leading blanks, up to its trimmed length (trailing tabs
// become trailing blanks there, so they are left out too).
std::string_view prepared(std::string_view s) {
  std::size_t b = 0;
  while (b < s.size() && is_space(s[b])) ++b;
  std::size_t e = s.size();
  for (;;) {
    e = std::max(b, rt::len_trim(s.substr(0, e)));
    if (e == b || s[e - 1] != tab) break;
    --e;
  }
  return s.substr(b, e - b);
}

// Copies src into buf, also when src lies inside buf itself.
void copy_into(std::string& buf, std::string_view src) {
  const char* b = buf.data();
  if (src.data() >= b && src.data() < b + buf.size()) {
    std::string tmp(src);
    buf.swap(tmp);
  } else {
    buf.assign(src);
  }
}

}  // namespace

split_result split_line(std::string_view line) {
  // Static: the result's views point into this copy, so it must outlive the
  // call (until the next one). The run is single-threaded.
  static std::string local_line;
  copy_into(local_line, prepared(cut(line, split_buffer)));
  std::replace(local_line.begin(), local_line.end(), tab, blank);
  std::string_view s = local_line;
  const std::size_t n = s.size();
  if (n == 0) return {};

  // The first blank is taken before a quote is turned into a blank.
  const std::size_t b = s.find(blank);  // npos: none
  if (s[0] == quote) {
    const std::size_t q = s.find(quote, 1);  // npos: no closing quote
    local_line[0] = blank;
    if (q != std::string_view::npos) {
      if (q == n - 1) return {1, s.substr(1, q - 1), {}};
      return {2, s.substr(1, q - 1), rt::trim_left(s.substr(q + 1))};
    }
    // No closing quote: the line splits at its first blank, the opening
    // quote now being a blank at the front of the keyword.
  }
  if (b == std::string_view::npos) return {1, s, {}};
  return {2, s.substr(0, b), rt::trim_left(s.substr(b + 1))};
}

int SplitLine(std::string_view line, rt::field keyword, rt::field value) {
  const split_result r = split_line(line);
  if (r.words == 0) return 0;
  keyword.assign(r.keyword);
  value.assign(r.value);
  return r.words;
}

int CountWords(std::string_view line) {
  int count = 0;
  bool in_word = false;
  for (char c : rt::trim_right(cut(line, split_buffer))) {
    if (is_space(c)) {
      in_word = false;
    } else if (!in_word) {
      in_word = true;
      ++count;
    }
  }
  return count;
}

namespace {

// Replaces, up to the trimmed length of the field, every character that
// `change` maps to another one; true if any changed.
template <typename F>
bool map_in_place(rt::field line, F change) {
  bool changed = false;
  const std::size_t n = rt::len_trim(line.view());
  for (std::size_t i = 0; i < n; ++i) {
    const char c = change(line.p[i]);
    if (c != line.p[i]) {
      line.p[i] = c;
      changed = true;
    }
  }
  return changed;
}

}  // namespace

bool Detab(rt::field line) {
  return map_in_place(line, [](char c) { return c == tab ? blank : c; });
}

bool ToLowerCase(rt::field line) {
  return map_in_place(line,
                      [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
}

bool Deslash(rt::field line) {
  return map_in_place(line, [](char c) { return c == '/' || c == 28 ? blank : c; });
}

bool IsNumber(std::string_view str) {
  for (char c : rt::trim_right(str)) {
    const bool number_char = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+';
    if (!number_char) return false;
  }
  return true;
}

int ExtractFileNameRoot(std::string_view path, rt::field root) {
  // Static, like the work buffers of the header parsers: a file name costs no
  // allocation once the buffer has grown (the run is single-threaded).
  static std::string local_value;
  copy_into(local_value, cut(path, path_buffer));
  Deslash({local_value.data(), local_value.size()});
  const std::string_view s = rt::trim_right(rt::trim_left(local_value));
  if (s.empty()) return 0;
  const std::size_t b = s.rfind(blank);
  root.assign(b == std::string_view::npos ? s : s.substr(b + 1));
  return 1;
}

std::int32_t JDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  const std::int64_t y = year, m = month, d = day;
  const std::int64_t m14 = (m - 14) / 12;
  return static_cast<std::int32_t>(d - 32075 + 1461 * (y + 4800 + m14) / 4 +
                                   367 * (m - 2 - m14 * 12) / 12 -
                                   3 * ((y + 4900 + m14) / 100) / 4);
}

void GDate(std::int32_t julian, std::int32_t& year, std::int32_t& month, std::int32_t& day) {
  std::int64_t l = static_cast<std::int64_t>(julian) + 68569;
  const std::int64_t n = 4 * l / 146097;
  l = l - (146097 * n + 3) / 4;
  const std::int64_t i = 4000 * (l + 1) / 1461001;
  l = l - 1461 * i / 4 + 31;
  const std::int64_t j = 80 * l / 2447;
  day = static_cast<std::int32_t>(l - 2447 * j / 80);
  l = j / 11;
  month = static_cast<std::int32_t>(j + 2 - 12 * l);
  year = static_cast<std::int32_t>(100 * (n - 49) + i + l);
}

}  // namespace tarnbeck
