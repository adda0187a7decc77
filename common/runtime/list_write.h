// Free-format output lines, as the console and the logs show them: every line
// begins with one blank; text items follow each other with no separator;
// numbers stand right-aligned in fields of their own (integers 12 columns,
// reals 15, wider for a number that needs more: there is always a blank
// before a number) and a blank separates a number from a text that follows
// it; a flag shows as T or F.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/text.h"

namespace rt {

class list_line {
 public:
  list_line() : buf_(" ") {}

  list_line& operator<<(std::string_view t) {
    if (after_number_) buf_.push_back(' ');
    buf_.append(t);
    after_number_ = false;
    return *this;
  }
  list_line& operator<<(const char* t) { return *this << std::string_view(t); }
  list_line& operator<<(const std::string& t) { return *this << std::string_view(t); }
  template <std::size_t N>
  list_line& operator<<(const text<N>& t) {
    return *this << t.view();
  }
  list_line& operator<<(std::int32_t v) { return integer(v); }
  list_line& operator<<(std::int64_t v) { return integer(v); }
  list_line& operator<<(float v);
  list_line& operator<<(double v) { return *this << static_cast<float>(v); }
  list_line& operator<<(bool flag) {
    buf_.append(flag ? " T" : " F");
    after_number_ = true;
    return *this;
  }

  const std::string& str() const { return buf_; }

 private:
  list_line& integer(std::int64_t v);
  std::string buf_;
  bool after_number_ = false;
};

// The text of a real as free-format lines show it: the shortest digits that
// read back to the same 32-bit value, always with a decimal point.
std::string real_text(float v);

}  // namespace rt
