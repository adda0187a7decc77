// Free-format console and log lines: one leading blank, texts adjacent,
// numbers right-aligned in fields of their own.
#include "runtime/list_write.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "runtime/edit.h"

namespace rt {

// A number stands right-aligned in its field with at least one blank before
// it: a number too long for the usual width widens its field rather than
// turning into asterisks or touching the text before it.
list_line& list_line::integer(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  std::string_view t(buf, static_cast<std::size_t>(r.ptr - buf));
  put_a(buf_, t, std::max(12, static_cast<int>(t.size()) + 1));
  after_number_ = true;
  return *this;
}

std::string real_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  char buf[64];
  float a = std::fabs(v);
  bool fixed = a == 0.0f || (a >= 1e-4f && a < 1e9f);
  auto r = std::to_chars(buf, buf + sizeof buf, v,
                         fixed ? std::chars_format::fixed : std::chars_format::scientific);
  std::string s(buf, r.ptr);
  if (fixed && s.find('.') == std::string::npos) s += ".0";
  if (!fixed) {
    auto e = s.find('e');
    if (s.find('.') == std::string::npos) s.insert(e, ".0");
    e = s.find('e');
    s[e] = 'E';
  }
  return s;
}

list_line& list_line::operator<<(float v) {
  const std::string t = real_text(v);
  put_a(buf_, t, std::max(15, static_cast<int>(t.size()) + 1));
  after_number_ = true;
  return *this;
}

}  // namespace rt
