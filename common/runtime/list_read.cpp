// The free-format reader: a cursor over the current record, pulling further
// records from the source when a value is still wanted. It runs for every
// record of every download, so it works on raw pointers, classifies characters
// by table and converts the common short numbers without a library call.
#include "runtime/list_read.h"

#include <array>
#include <charconv>
#include <cstdint>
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

inline bool is_blank(char c) {
  return kClass[static_cast<unsigned char>(c)] & kBlank;
}
inline bool ends_word(char c) {
  return kClass[static_cast<unsigned char>(c)] & kEndsWord;
}
inline bool is_digit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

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

// Copies k bytes (k <= 32) with a few overlapping loads and stores, reading
// nothing outside the source.
inline void copy_short(char* d, const char* s, std::size_t k) {
  if (k >= 16) {
    char a[16], b[16];
    std::memcpy(a, s, 16);
    std::memcpy(b, s + k - 16, 16);
    std::memcpy(d, a, 16);
    std::memcpy(d + k - 16, b, 16);
  } else if (k >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + k - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + k - 8, &b, 8);
  } else if (k >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + k - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + k - 4, &b, 4);
  } else if (k > 0) {
    char a = s[0], b = s[k / 2], c = s[k - 1];
    d[0] = a;
    d[k / 2] = b;
    d[k - 1] = c;
  }
}

// Stores a word in a text field of width n (blank-padded, or cut to n).
// Words and fields are short in the system's records: no library call then.
inline void store_text(char* p, std::size_t n, const char* s, std::size_t k) {
  if (n > 32 || k > n) {
    assign(p, n, std::string_view(s, k));
    return;
  }
  static constexpr char blanks[32] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
  copy_short(p, blanks, n);
  copy_short(p, s, k);
}

// The end of the word that starts at p: the first blank, comma or slash.
inline const char* word_end(const char* p, const char* e) {
  while (p < e && !ends_word(*p)) ++p;
  return p;
}

// Reads the integer word at p (sign, digits) into out. Returns the end of the
// word; ok tells whether the word was an integer that fits 32 bits.
const char* scan_integer(const char* p, const char* e, std::int32_t& out, bool& ok) {
  const char* b = p;
  bool neg = false;
  if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  const char* digits = p;
  std::uint64_t v = 0;
  constexpr std::uint64_t limit = std::uint64_t{1} << 31;  // |INT32_MIN|
  for (; p < e && is_digit(*p); ++p)
    if (v <= limit) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
  ok = p != digits && (p == e || ends_word(*p)) && v <= (neg ? limit : limit - 1);
  if (!ok) return word_end(b, e);
  out = neg ? static_cast<std::int32_t>(0 - v) : static_cast<std::int32_t>(v);
  return p;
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

// Reads the real word at p into out: [sign] mantissa (digits with at most
// one point, at least one digit) [exponent: a letter E, D or Q with an
// optional sign, or a sign alone, then digits], or Inf, Infinity, NaN,
// NaN(...). Returns the end of the word; ok tells whether it was a real.
template <typename F>
const char* scan_real(const char* b, const char* e, F& out, bool& ok) {
  ok = false;
  const char* p = b;
  bool neg = false;
  if (p < e && (*p == '+' || *p == '-')) neg = *p++ == '-';
  if (p < e && !is_digit(*p) && *p != '.') {
    const char* w = word_end(p, e);
    if (lower_equals(p, w, "inf") || lower_equals(p, w, "infinity")) {
      out = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
      ok = true;
    } else if (lower_equals(p, w, "nan") ||
               (w - p >= 5 && lower_equals(p, p + 4, "nan(") && w[-1] == ')')) {
      out = std::numeric_limits<F>::quiet_NaN();
      ok = true;
    }
    return w;
  }
  // Mantissa: the significant digits go into m, the point shifts the exponent.
  const char* mant = p;
  std::uint64_t m = 0;
  int sig = 0;        // significant digits taken into m
  int shift = 0;      // decimal exponent of m's last digit
  int ndigits = 0;    // all mantissa digits
  bool exact = true;  // no significant digit was dropped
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
  if (ndigits == 0) return word_end(p, e);
  const char* mant_end = p;
  // Exponent.
  int ex = 0;
  const char* exp_digits = nullptr;
  if (p < e && !ends_word(*p)) {
    char c = *p;
    bool letter = c == 'e' || c == 'E' || c == 'd' || c == 'D' || c == 'q' || c == 'Q';
    if (!letter && c != '+' && c != '-') return word_end(p, e);
    if (letter) ++p;
    bool eneg = false;
    if (p < e && (*p == '+' || *p == '-')) eneg = *p++ == '-';
    exp_digits = p;
    for (; p < e && is_digit(*p); ++p)
      if (ex < 100000) ex = ex * 10 + (*p - '0');
    if (p == exp_digits || (p < e && !ends_word(*p))) return word_end(p, e);
    if (eneg) ex = -ex;
  }
  ok = true;
  // Fast path: few significant digits and a small exponent.
  while (sig > fast_limits<F>::digits && m % 10 == 0) {  // trailing zeros: "2.0630000"
    m /= 10;
    --sig;
    ++shift;
  }
  if (exact && sig <= fast_limits<F>::digits) {
    if (m == 0) {
      out = neg ? -F(0) : F(0);
      return p;
    }
    int k = shift + ex;
    if (k >= -fast_limits<F>::max_exp && k <= fast_limits<F>::max_exp) {
      F v = static_cast<F>(m);
      v = k >= 0 ? v * power_of_ten<F>(k) : v / power_of_ten<F>(-k);
      out = neg ? -v : v;
      return p;
    }
  }
  // General path: the text in the form std::from_chars takes (sign, mantissa,
  // 'e', exponent), converted exactly.
  const std::size_t mant_len = static_cast<std::size_t>(mant_end - mant);
  const std::size_t exp_len = exp_digits ? static_cast<std::size_t>(p - exp_digits) : 0;
  char small[128];
  std::string large;
  char* buf = small;
  if (mant_len + exp_len + 4 > sizeof small) {
    large.resize(mant_len + exp_len + 4);  // words this long do not occur in the system's files
    buf = large.data();
  }
  std::size_t n = 0;
  if (neg) buf[n++] = '-';
  std::memcpy(buf + n, mant, mant_len);
  n += mant_len;
  if (exp_digits) {
    buf[n++] = 'e';
    if (ex < 0) buf[n++] = '-';
    std::memcpy(buf + n, exp_digits, exp_len);
    n += exp_len;
  }
  F v{};
  auto r = std::from_chars(buf, buf + n, v, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero, as the Fortran runtime
    // reads them; the decimal exponent of the leading digit tells which.
    if (sig - 1 + shift + ex > 0)
      v = neg ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    else
      v = neg ? -F(0) : F(0);
  } else if (r.ec != std::errc() || r.ptr != buf + n) {
    ok = false;  // not expected: the text was checked above
    return p;
  }
  out = v;
  return p;
}

// The reading position: the current record and the place in it. Kept in
// plain locals of the reader, so that stores into the items do not force the
// position back to memory.
struct cursor {
  record_source& src;
  const char* rec = nullptr;  // start of the current record
  const char* p = nullptr;
  const char* e = nullptr;
  unsigned long records = 0;  // records fetched (a new record may reuse an old one's memory)

  bool next_record() {
    std::string_view r;
    if (!src.next(r)) return false;
    rec = p = r.data();
    e = r.data() + r.size();
    ++records;
    return true;
  }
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
  const char q = *c.p;
  const char* s = c.p + 1;
  // Within the record: find the closing quote (a doubled quote is one character).
  const char* t = s;
  while (t < c.e) {
    if (*t == q) {
      if (t + 1 < c.e && t[1] == q) {
        t += 2;
        continue;
      }
      break;
    }
    ++t;
  }
  if (t < c.e) {
    c.p = t + 1;
    if (c.p < c.e && !ends_word(*c.p)) return quoted::glued;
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
  c.p = s;
  for (;;) {
    if (c.p == c.e) {
      if (!c.next_record()) return quoted::end;
      continue;
    }
    char ch = *c.p++;
    if (ch == q) {
      if (c.p < c.e && *c.p == q) {
        ++c.p;
      } else {
        break;
      }
    }
    if (dst && k < width) dst[k] = ch;
    ++k;
  }
  if (c.p < c.e && !ends_word(*c.p)) return quoted::glued;
  if (dst && k < width) std::memset(dst + k, ' ', width - k);
  if (dst == held) std::memcpy(p, held, width);
  return quoted::ok;
}

}  // namespace

read_result read_list(record_source& src, std::span<const item> items) {
  read_result res;
  auto fail = [&res](read_status s, std::size_t i, const char* b, const char* e) {
    res.status = s;
    res.item = static_cast<int>(i + 1);
    res.token = b ? std::string_view(b, static_cast<std::size_t>(e - b)) : std::string_view();
    return res;
  };
  cursor c{src};
  const char* p = nullptr;
  const char* e = nullptr;
  bool pending_comma = false;  // the last separator read was a comma
  bool any_separator = false;  // a separator or value has been consumed in this read
  const std::size_t n = items.size();
  for (std::size_t i = 0; i < n; ++i) {
    const item& it = items[i];
    // Find the start of the next value: pass over blanks (and records); a
    // comma is the separator after a value, or else a null item.
    bool null_item = false;
    while (p == e || kClass[static_cast<unsigned char>(*p)] != 0) {  // else a value starts at p
      while (p < e && is_blank(*p)) ++p;
      if (p == e) {
        if (!c.next_record()) return fail(read_status::end, i, nullptr, nullptr);
        p = c.p;
        e = c.e;
        continue;
      }
      if (*p == '/') return res;  // slash: the read ends, remaining items unchanged
      if (*p != ',') break;
      ++p;
      null_item = pending_comma || !any_separator;
      pending_comma = any_separator = true;
      if (null_item) break;
    }
    if (null_item) continue;
    any_separator = true;
    pending_comma = false;

    const char* b = p;
    bool ok = true;
    switch (it.kind) {
      case item_kind::integer:
        p = scan_integer(b, e, *static_cast<std::int32_t*>(it.p), ok);
        break;
      case item_kind::real:
        p = scan_real(b, e, *static_cast<float*>(it.p), ok);
        break;
      case item_kind::dreal:
        p = scan_real(b, e, *static_cast<double*>(it.p), ok);
        break;
      case item_kind::text:
      case item_kind::skip: {
        char* f = it.kind == item_kind::text ? static_cast<char*>(it.p) : nullptr;
        if (*b == '"' || *b == '\'') {
          c.p = b;
          c.e = e;
          const unsigned long records = c.records;
          const quoted q = read_quoted(c, f, it.width);
          p = c.p;
          e = c.e;
          if (q == quoted::end) {
            res.open_quote = true;
            return fail(read_status::end, i, nullptr, nullptr);
          }
          if (q == quoted::glued) {
            // The offending word: the quoted text and what is glued to it.
            if (c.records != records) b = c.rec;
            p = word_end(p, e);
            ok = false;
          }
        } else {
          p = word_end(b, e);
          if (f) store_text(f, it.width, b, static_cast<std::size_t>(p - b));
        }
        break;
      }
    }
    if (!ok) return fail(read_status::bad_value, i, b, p);
    // The separator after the value: blanks, then perhaps one comma (not
    // looked for after the last item: the rest of the record is left unread).
    if (i + 1 < n) {
      if (p < e && *p != ',') {
        while (p < e && is_blank(*p)) ++p;
      }
      if (p < e && *p == ',') {
        ++p;
        pending_comma = true;
      }
    }
  }
  return res;
}

read_result read_list(std::string_view record, std::span<const item> items) {
  single_record src;
  src.rec = record;
  return read_list(src, items);
}

}  // namespace rt
