// The free-format reader: a cursor over the current record, pulling further
// records from the source when a value is still wanted.
#include "runtime/list_read.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace rt {

namespace {

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
inline bool ends_word(char c) { return is_blank(c) || c == ',' || c == '/'; }

struct single_record final : record_source {
  std::string_view rec;
  bool given = false;
  bool next(std::string_view& r) override {
    if (given) return false;
    given = true;
    r = rec;
    return true;
  }
};

bool parse_integer(std::string_view w, std::int32_t& out) {
  std::size_t i = 0;
  bool neg = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) neg = w[i++] == '-';
  if (i == w.size()) return false;
  std::int64_t v = 0;
  for (; i < w.size(); ++i) {
    char c = w[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    if (v > static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::max()) + 1) return false;
  }
  if (neg) v = -v;
  if (v > std::numeric_limits<std::int32_t>::max()) return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

// Normalises a Fortran real word into the form std::from_chars takes:
// no leading '+', exponent letter 'e', an exponent given by its sign alone.
template <typename F>
bool parse_real(std::string_view w, F& out) {
  char buf[128];
  std::size_t n = 0, i = 0;
  if (w.size() >= sizeof buf - 4) return false;
  bool neg = false;
  if (i < w.size() && (w[i] == '+' || w[i] == '-')) neg = w[i++] == '-';
  // Infinity and NaN words, as the Fortran runtime accepts them.
  std::string_view rest = w.substr(i);
  auto lower_eq = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
      char c = a[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != b[k]) return false;
    }
    return true;
  };
  if (lower_eq(rest, "inf") || lower_eq(rest, "infinity")) {
    out = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return true;
  }
  if (lower_eq(rest, "nan") || (rest.size() >= 5 && lower_eq(rest.substr(0, 4), "nan(") &&
                                rest.back() == ')')) {
    out = std::numeric_limits<F>::quiet_NaN();
    return true;
  }
  if (neg) buf[n++] = '-';
  std::size_t mantissa_digits = 0;
  for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i, ++mantissa_digits) buf[n++] = w[i];
  if (i < w.size() && w[i] == '.') {
    buf[n++] = w[i++];
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i, ++mantissa_digits) buf[n++] = w[i];
  }
  if (mantissa_digits == 0) return false;
  if (i < w.size()) {
    char c = w[i];
    bool letter = c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
    if (!letter && c != '+' && c != '-') return false;
    buf[n++] = 'e';
    if (letter) ++i;
    if (i < w.size() && (w[i] == '+' || w[i] == '-')) buf[n++] = w[i++];
    std::size_t exp_digits = 0;
    for (; i < w.size() && w[i] >= '0' && w[i] <= '9'; ++i, ++exp_digits) buf[n++] = w[i];
    if (exp_digits == 0 || i != w.size()) return false;
  }
  F v{};
  auto r = std::from_chars(buf, buf + n, v, std::chars_format::general);
  if (r.ptr != buf + n) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small becomes zero, as the Fortran runtime reads them.
    double d = 0;
    std::from_chars(buf, buf + n, d, std::chars_format::general);
    bool big = false;
    // Decide by the decimal exponent of the text: a magnitude above 1 overflowed.
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', n));
    if (e) {
      int ex = 0;
      std::from_chars(e + 1 + (e[1] == '+' ? 1 : 0), buf + n, ex);
      big = ex > 0;
    } else {
      big = true;
    }
    if (big) v = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    else v = neg ? -F(0) : F(0);
  } else if (r.ec != std::errc()) {
    return false;
  }
  out = v;
  return true;
}

class cursor {
 public:
  explicit cursor(record_source& src) : src_(src) {}

  // Positions on the next character that is not a blank, fetching records as
  // needed. Returns false when the records run out.
  bool skip_blanks() {
    for (;;) {
      if (!have_) {
        if (!src_.next(rec_)) return false;
        have_ = true;
        pos_ = 0;
      }
      while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
      if (pos_ < rec_.size()) return true;
      have_ = false;
    }
  }
  // Like skip_blanks, but never leaves the current record.
  bool skip_blanks_in_record() {
    if (!have_) return false;
    while (pos_ < rec_.size() && is_blank(rec_[pos_])) ++pos_;
    return pos_ < rec_.size();
  }
  char peek() const { return rec_[pos_]; }
  void advance() { ++pos_; }
  std::string_view word() {
    std::size_t b = pos_;
    while (pos_ < rec_.size() && !ends_word(rec_[pos_])) ++pos_;
    return rec_.substr(b, pos_ - b);
  }
  bool at_record_end() const { return pos_ >= rec_.size(); }
  bool in_record() const { return have_; }
  bool next_record() {
    if (!src_.next(rec_)) return false;
    have_ = true;
    pos_ = 0;
    return true;
  }
  std::string_view rest_of_record() const { return rec_.substr(pos_); }
  void move(std::size_t k) { pos_ += k; }

 private:
  record_source& src_;
  std::string_view rec_{};
  std::size_t pos_ = 0;
  bool have_ = false;
};

// Reads a quoted text starting at the opening quote; it may run over records.
// Stores into the field as it goes (no allocation). Returns false when the
// records end before the closing quote.
bool read_quoted(cursor& c, char* p, std::size_t width) {
  char q = c.peek();
  c.advance();
  std::size_t k = 0;
  for (;;) {
    if (c.at_record_end()) {
      if (!c.next_record()) return false;
      continue;
    }
    char ch = c.peek();
    c.advance();
    if (ch == q) {
      if (!c.at_record_end() && c.peek() == q) {
        c.advance();
      } else {
        break;
      }
    }
    if (p && k < width) p[k] = ch;
    ++k;
  }
  if (p && k < width) std::memset(p + k, ' ', width - k);
  return true;
}

}  // namespace

read_result read_list(record_source& src, std::span<const item> items) {
  cursor c(src);
  read_result res;
  bool pending_comma = false;  // the last separator read was a comma
  bool any_separator = false;  // a separator or value has been consumed in this read
  for (std::size_t i = 0; i < items.size(); ++i) {
    const item& it = items[i];
    // Find the start of the next value.
    bool null_item = false;
    for (;;) {
      if (!c.skip_blanks()) {
        res.status = read_status::end;
        res.item = static_cast<int>(i + 1);
        return res;
      }
      char ch = c.peek();
      if (ch == '/') return res;  // slash: the read ends, remaining items unchanged
      if (ch == ',') {
        c.advance();
        if (pending_comma || !any_separator) {
          null_item = true;
          pending_comma = true;
          any_separator = true;
          break;
        }
        pending_comma = true;
        any_separator = true;
        continue;
      }
      break;
    }
    if (null_item) continue;
    any_separator = true;
    pending_comma = false;

    char ch = c.peek();
    if ((ch == '"' || ch == '\'') && (it.kind == item_kind::text || it.kind == item_kind::skip)) {
      char* p = it.kind == item_kind::text ? static_cast<char*>(it.p) : nullptr;
      if (!read_quoted(c, p, it.width)) {
        res.status = read_status::end;
        res.item = static_cast<int>(i + 1);
        return res;
      }
    } else {
      std::string_view w = c.word();
      bool ok = true;
      switch (it.kind) {
        case item_kind::integer:
          ok = parse_integer(w, *static_cast<std::int32_t*>(it.p));
          break;
        case item_kind::real:
          ok = parse_real(w, *static_cast<float*>(it.p));
          break;
        case item_kind::dreal:
          ok = parse_real(w, *static_cast<double*>(it.p));
          break;
        case item_kind::text:
          assign(static_cast<char*>(it.p), it.width, w);
          break;
        case item_kind::skip:
          break;
      }
      if (!ok) {
        res.status = read_status::bad_value;
        res.item = static_cast<int>(i + 1);
        res.token = w;
        return res;
      }
    }
    // The separator after the value: blanks, then perhaps one comma.
    if (c.skip_blanks_in_record() && c.peek() == ',') {
      c.advance();
      pending_comma = true;
    }
  }
  return res;
}

read_result read_list(std::string_view record, std::span<const item> items) {
  single_record src;
  src.rec = record;
  return read_list(src, items);
}

const char* describe(read_status s) {
  switch (s) {
    case read_status::ok:
      return "no error";
    case read_status::end:
      return "end of file";
    case read_status::bad_value:
      return "bad value";
  }
  return "error";
}

}  // namespace rt
