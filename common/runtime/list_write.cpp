#include "runtime/list_write.h"

#include <charconv>
#include <cmath>

#include "runtime/edit.h"

namespace rt {

list_line& list_line::integer(std::int64_t v) {
  put_i(buf_, v, 12);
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
  put_a(buf_, real_text(v), 15);
  after_number_ = true;
  return *this;
}

}  // namespace rt
