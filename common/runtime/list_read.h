// Free-format (list-directed) reading of typed items.
//
// Items are separated by blanks (or tabs) or by a comma with optional blanks on
// either side; two commas with nothing but blanks between give a null item that
// leaves its variable unchanged, as does a comma before the first item; a slash
// ends the read and leaves the remaining items unchanged. A text item may be
// quoted with double quotes or apostrophes (a doubled quote inside stands for
// one); otherwise it ends at a blank, comma or slash. A blank, comma, slash or
// the end of the record must follow the closing quote: a word glued to it
// ('abc'def) is a bad value. A text longer than its field keeps its leftmost
// characters. Integers (32 bits) refuse a decimal point; reals take any
// decimal or exponent form (E, D or Q, or a signed exponent without a letter)
// and Inf, Infinity and NaN; a real too large for its kind becomes infinity,
// too small zero. One read takes as many records as it needs and passes over
// records that hold no item; the end of a record separates like a blank (a
// quoted text may run over records: there the record end adds nothing to
// it); the rest of its last record is left unread.
//
// The reader follows gfortran's list-directed READ, except where that runtime
// is irregular; here
//   - repeat counts ("2*5.0", "3*") are not part of this format: such a word
//     is a bad number;
//   - a semicolon is an ordinary character, not a separator;
//   - a line end counts as a blank everywhere: "5 <eol> , <eol> , 7" holds a
//     null item, and so does a read that starts on a blank line with ",7"
//     (gfortran takes both commas as one separator);
//   - a slash ends the read also where it begins a line;
//   - a real written as a point without digits (".", ".e3") is a bad number
//     that leaves its item unchanged (gfortran stores 0 before it fails);
//   - a number cut short by the end of a file without a line end ("1e") is a
//     bad value, and a quoted text still open at the end of the file is an
//     end-of-file failure (gfortran reports the one as the end of the file and
//     closes the other there).
//
// The reader neither throws nor allocates (but for a real written with more
// than a hundred characters): values are stored as they are read, so after a
// failure the items before the failing one hold their new values, and the
// failing item keeps its earlier value (a quoted text that runs over records
// into a field wider than 512 characters is stored as it is read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

#include "runtime/text.h"

namespace rt {

enum class item_kind : std::uint8_t { integer, real, dreal, text, skip };

struct item {
  item_kind kind;
  void* p;
  std::size_t width;  // text items only
};

inline item int_item(std::int32_t& v) {
  return {item_kind::integer, &v, 0};
}
inline item real_item(float& v) {
  return {item_kind::real, &v, 0};
}
inline item real_item(double& v) {
  return {item_kind::dreal, &v, 0};
}
inline item text_item(field f) {
  return {item_kind::text, f.p, f.n};
}
template <std::size_t N>
item text_item(text<N>& t) {
  return {item_kind::text, t.c.data(), N};
}
// An item that is read as a text and thrown away.
inline item skip_item() {
  return {item_kind::skip, nullptr, 0};
}

inline item as_item(std::int32_t& v) {
  return int_item(v);
}
inline item as_item(float& v) {
  return real_item(v);
}
inline item as_item(double& v) {
  return real_item(v);
}
template <std::size_t N>
item as_item(text<N>& t) {
  return text_item(t);
}
inline item as_item(field f) {
  return text_item(f);
}
inline item as_item(item i) {
  return i;
}

// Outcome of a read. status: 0 done (all items, or ended by a slash);
// -1 the records ran out before the last item; 1 a value could not be read.
enum class read_status : int { ok = 0, end = -1, bad_value = 1 };

struct read_result {
  read_status status = read_status::ok;
  int item = 0;              // 1-based index of the item that failed (0 when ok)
  std::string_view token{};  // the offending word (bad_value), valid until the next read
  bool open_quote = false;   // end: the records ran out inside a quoted text
  explicit operator bool() const { return status == read_status::ok; }
};

// A supplier of records: next() gives the next record, false at the end.
class record_source {
 public:
  virtual bool next(std::string_view& record) = 0;

 protected:
  ~record_source() = default;
};

read_result read_list(record_source& src, std::span<const item> items);
// A text held in memory is one record; reading past its end is an end-of-file failure.
read_result read_list(std::string_view record, std::span<const item> items);

template <typename... T>
read_result read_items(std::string_view record, T&&... v) {
  const item items[] = {as_item(v)...};
  return read_list(record, std::span<const item>(items, sizeof...(T)));
}

}  // namespace rt
