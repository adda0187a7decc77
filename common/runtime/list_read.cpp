// The free-format reader: a cursor over the current record, pulling further
// records from the source when a value is still wanted. It runs for every
// record of every download, so it works on raw pointers, classifies characters
// by table and converts the common short numbers without a library call.
#include "runtime/list_read.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

namespace rt {

namespace {

// Character classes: blanks between items, and the characters that end a word.
enum : std::uint8_t { kBlank = 1, kEndsWord = 2 };
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\r', '\n'}) t[c] = kBlank | kEndsWord;
  t[static_cast<unsigned char>(',')] = kEndsWord;
  t[static_cast<unsigned char>('/')] = kEndsWord;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

inline bool is_blank(char c) { return kClass[static_cast<unsigned char>(c)] & kBlank; }
inline bool ends_word(char c) { return kClass[static_cast<unsigned char>(c)] & kEndsWord; }
inline bool is_digit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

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

bool parse_integer(const char* p, const char* e, std::int32_t& out) {
  bool neg = false;
  if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  if (p == e) return false;
  std::uint64_t v = 0;
  constexpr std::uint64_t limit = std::uint64_t{1} << 31;  // |INT32_MIN|
  for (; p < e; ++p) {
    if (!is_digit(*p)) return false;
    v = v * 10 + static_cast<std::uint64_t>(*p - '0');
    if (v > limit) return false;
  }
  if (!neg && v == limit) return false;
  out = neg ? static_cast<std::int32_t>(0 - v) : static_cast<std::int32_t>(v);
  return true;
}

bool lower_equals(const char* p, const char* e, std::string_view word) {
  if (static_cast<std::size_t>(e - p) != word.size()) return false;
  for (char w : word) {
    char c = *p++;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    if (c != w) return false;
  }
  return true;
}

template <typename F>
struct fast_limits;
// Up to 7 significant digits fit a float's 24-bit significand exactly, and
// 10^10 is exact in a float: one correctly rounded multiplication or division
// then gives the correctly rounded result.
template <>
struct fast_limits<float> {
  static constexpr int digits = 7, max_exp = 10;
};
template <>
struct fast_limits<double> {
  static constexpr int digits = 15, max_exp = 22;
};

template <typename F>
F power_of_ten(int k) {
  static constexpr F table[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return table[k];
}

// A Fortran real: [sign] mantissa (digits with at most one point, at least
// one digit) [exponent: a letter E, D or Q with an optional sign, or a sign
// alone, then digits], or Inf, Infinity, NaN, NaN(...).
template <typename F>
bool parse_real(const char* b, const char* e, F& out) {
  const char* p = b;
  bool neg = false;
  if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  if (p < e && !is_digit(*p) && *p != '.') {
    if (lower_equals(p, e, "inf") || lower_equals(p, e, "infinity")) {
      out = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
      return true;
    }
    if (lower_equals(p, e, "nan") ||
        (e - p >= 5 && lower_equals(p, p + 4, "nan(") && e[-1] == ')')) {
      out = std::numeric_limits<F>::quiet_NaN();
      return true;
    }
    return false;
  }
  // Mantissa: the significant digits go into m, the point shifts the exponent.
  const char* mant = p;
  std::uint64_t m = 0;
  int sig = 0;       // significant digits taken into m
  int shift = 0;     // decimal exponent of m's last digit
  int ndigits = 0;   // all mantissa digits
  bool exact = true; // no significant digit was dropped
  for (; p < e && is_digit(*p); ++p, ++ndigits) {
    if (m == 0 && *p == '0') continue;
    if (sig < 19) {
      m = m * 10 + static_cast<std::uint64_t>(*p - '0');
      ++sig;
    } else {
      ++shift;
      exact = false;
    }
  }
  if (p < e && *p == '.') {
    for (++p; p < e && is_digit(*p); ++p, ++ndigits) {
      if (m == 0 && *p == '0') {
        --shift;
        continue;
      }
      if (sig < 19) {
        m = m * 10 + static_cast<std::uint64_t>(*p - '0');
        ++sig;
        --shift;
      } else {
        exact = false;
      }
    }
  }
  if (ndigits == 0) return false;
  const char* mant_end = p;
  // Exponent.
  int ex = 0;
  bool letter_or_sign = false;
  const char* exp_digits = nullptr;
  if (p < e) {
    char c = *p;
    bool letter = c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
    if (!letter && c != '+' && c != '-') return false;
    letter_or_sign = true;
    if (letter) ++p;
    bool eneg = false;
    if (p < e && (*p == '+' || *p == '-')) eneg = *p++ == '-';
    exp_digits = p;
    if (p == e) return false;
    for (; p < e; ++p) {
      if (!is_digit(*p)) return false;
      if (ex < 100000) ex = ex * 10 + (*p - '0');
    }
    if (eneg) ex = -ex;
  }
  // Fast path: few significant digits and a small exponent.
  while (sig > fast_limits<F>::digits && m % 10 == 0) {  // trailing zeros: "2.0630000"
    m /= 10;
    --sig;
    ++shift;
  }
  if (exact && sig <= fast_limits<F>::digits) {
    int k = shift + ex;
    if (m == 0) {
      out = neg ? -F(0) : F(0);
      return true;
    }
    if (k >= -fast_limits<F>::max_exp && k <= fast_limits<F>::max_exp) {
      F v = static_cast<F>(m);
      v = k >= 0 ? v * power_of_ten<F>(k) : v / power_of_ten<F>(-k);
      out = neg ? -v : v;
      return true;
    }
  }
  // General path: the text in the form std::from_chars takes (sign, mantissa,
  // 'e', exponent), converted exactly.
  char small[128];
  std::string large;
  std::size_t need = static_cast<std::size_t>(mant_end - mant) + static_cast<std::size_t>(e - p) + 16;
  if (exp_digits) need += static_cast<std::size_t>(e - exp_digits);
  char* buf = small;
  if (need > sizeof small) {
    large.resize(need);  // words this long do not occur in the system's files
    buf = large.data();
  }
  std::size_t n = 0;
  if (neg) buf[n++] = '-';
  std::memcpy(buf + n, mant, static_cast<std::size_t>(mant_end - mant));
  n += static_cast<std::size_t>(mant_end - mant);
  if (letter_or_sign) {
    buf[n++] = 'e';
    if (ex < 0) buf[n++] = '-';
    const char* d = exp_digits;
    while (d < e && *d == '0' && d + 1 < e) ++d;  // keep the exponent short
    std::size_t len = static_cast<std::size_t>(e - d);
    std::memcpy(buf + n, d, len);
    n += len;
  }
  F v{};
  auto r = std::from_chars(buf, buf + n, v, std::chars_format::general);
  if (r.ptr != buf + n) return false;
  if (r.ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero, as the Fortran runtime
    // reads them; the decimal exponent of the leading digit tells which.
    if (sig - 1 + shift + ex > 0)
      v = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    else
      v = neg ? -F(0) : F(0);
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
      while (p_ < e_ && is_blank(*p_)) ++p_;
      if (p_ < e_) return true;
      if (!next_record()) return false;
    }
  }
  // Like skip_blanks, but never leaves the current record.
  bool skip_blanks_in_record() {
    while (p_ < e_ && is_blank(*p_)) ++p_;
    return p_ < e_;
  }
  bool next_record() {
    std::string_view r;
    if (!src_.next(r)) return false;
    rec_ = r.data();
    p_ = r.data();
    e_ = r.data() + r.size();
    return true;
  }

  const char* rec_ = nullptr;  // start of the current record
  const char* p_ = nullptr;
  const char* e_ = nullptr;

 private:
  record_source& src_;
};

enum class quoted { ok, end, glued };

// Fields up to this width are filled only once a quoted text that runs over
// records has been read whole, so that a failing item keeps its value.
constexpr std::size_t kHeldText = 512;

// Reads a quoted text starting at the opening quote. Only a blank, a comma, a
// slash or the end of the record may follow the closing quote (else the
// outcome is `glued`); a text whose closing quote never comes ends with the
// records (`end`). The field changes only when the text is read correctly.
quoted read_quoted(cursor& c, char* p, std::size_t width) {
  const char q = *c.p_;
  const char* s = c.p_ + 1;
  // Within the record: find the closing quote (a doubled quote is one character).
  const char* t = s;
  while (t < c.e_) {
    if (*t == q) {
      if (t + 1 < c.e_ && t[1] == q) {
        t += 2;
        continue;
      }
      break;
    }
    ++t;
  }
  if (t < c.e_) {
    c.p_ = t + 1;
    if (c.p_ < c.e_ && !ends_word(*c.p_)) return quoted::glued;
    if (p) {
      std::size_t i = 0;
      for (const char* u = s; u < t && i < width; ++u, ++i) {
        p[i] = *u;
        if (*u == q) ++u;  // the second quote of a pair
      }
      if (i < width) std::memset(p + i, ' ', width - i);
    }
    return quoted::ok;
  }
  // The text goes on in the next record(s); a record end adds nothing to it.
  char held[kHeldText];
  char* dst = p && width <= kHeldText ? held : p;
  std::size_t k = 0;
  c.p_ = s;
  for (;;) {
    if (c.p_ == c.e_) {
      if (!c.next_record()) return quoted::end;
      continue;
    }
    char ch = *c.p_++;
    if (ch == q) {
      if (c.p_ < c.e_ && *c.p_ == q) {
        ++c.p_;
      } else {
        break;
      }
    }
    if (dst && k < width) dst[k] = ch;
    ++k;
  }
  if (c.p_ < c.e_ && !ends_word(*c.p_)) return quoted::glued;
  if (dst && k < width) std::memset(dst + k, ' ', width - k);
  if (dst == held) std::memcpy(p, held, width);
  return quoted::ok;
}

}  // namespace

read_result read_list(record_source& src, std::span<const item> items) {
  cursor c(src);
  read_result res;
  bool pending_comma = false;  // the last separator read was a comma
  bool any_separator = false;  // a separator or value has been consumed in this read
  auto fail = [&](read_status s, std::size_t i, const char* b, const char* e) {
    res.status = s;
    res.item = static_cast<int>(i + 1);
    res.token = b ? std::string_view(b, static_cast<std::size_t>(e - b)) : std::string_view();
    return res;
  };
  for (std::size_t i = 0; i < items.size(); ++i) {
    const item& it = items[i];
    // Find the start of the next value.
    bool null_item = false;
    for (;;) {
      if (!c.skip_blanks()) return fail(read_status::end, i, nullptr, nullptr);
      char ch = *c.p_;
      if (ch == '/') return res;  // slash: the read ends, remaining items unchanged
      if (ch != ',') break;
      ++c.p_;
      null_item = pending_comma || !any_separator;
      pending_comma = true;
      any_separator = true;
      if (null_item) break;
    }
    if (null_item) continue;
    any_separator = true;
    pending_comma = false;

    const char ch = *c.p_;
    if ((ch == '"' || ch == '\'') && (it.kind == item_kind::text || it.kind == item_kind::skip)) {
      const char* start = c.p_;
      const char* rec = c.rec_;
      char* p = it.kind == item_kind::text ? static_cast<char*>(it.p) : nullptr;
      switch (read_quoted(c, p, it.width)) {
        case quoted::ok:
          break;
        case quoted::end:
          return fail(read_status::end, i, nullptr, nullptr);
        case quoted::glued: {
          // The offending word: the quoted text and what is glued to it.
          const char* b = c.rec_ == rec ? start : c.rec_;
          while (c.p_ < c.e_ && !ends_word(*c.p_)) ++c.p_;
          return fail(read_status::bad_value, i, b, c.p_);
        }
      }
    } else {
      const char* b = c.p_;
      const char* e = b;
      while (e < c.e_ && !ends_word(*e)) ++e;
      c.p_ = e;
      bool ok = true;
      switch (it.kind) {
        case item_kind::integer:
          ok = parse_integer(b, e, *static_cast<std::int32_t*>(it.p));
          break;
        case item_kind::real:
          ok = parse_real(b, e, *static_cast<float*>(it.p));
          break;
        case item_kind::dreal:
          ok = parse_real(b, e, *static_cast<double*>(it.p));
          break;
        case item_kind::text:
          assign(static_cast<char*>(it.p), it.width,
                 std::string_view(b, static_cast<std::size_t>(e - b)));
          break;
        case item_kind::skip:
          break;
      }
      if (!ok) return fail(read_status::bad_value, i, b, e);
    }
    // The separator after the value: blanks, then perhaps one comma.
    if (c.skip_blanks_in_record() && *c.p_ == ',') {
      ++c.p_;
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
