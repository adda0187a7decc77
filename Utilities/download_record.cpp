// Reading a download record: the scanner of the common WSC record shape, the
// pass over records of an hour filled already, and the free-format read that
// takes every other record.
//
// Nearly every record of a real-time download looks like
//   05BB001,2024-03-05T13:00:00-07:00,1.234,,,1,5.678,,,1
// a seven-character station number, the time stamp with its zone offset, then
// comma-separated fields of plain numbers and codes. For such a record the
// free-format read of the cleaned text has one outcome that can be told from
// the raw characters directly, and the scanner gives it without cleaning the
// record or going through the general reader, where a walk over hundreds of
// megabytes of downloads would otherwise spend most of its time. Anything else
// (blanks, signs, exponents, quotes, slashes, other letters, a short or odd
// time stamp, more than seven significant digits) is left to the general reader.
#include "download_record.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "runtime/channels.h"

namespace rillex {

namespace {

// Character classes of the scanner.
enum : std::uint8_t {
  kId = 1,    // may stand in the station number
  kWord = 2,  // may stand in an ignored field
};
constexpr std::array<std::uint8_t, 256> make_classes() {
  std::array<std::uint8_t, 256> t{};
  for (int c = '0'; c <= '9'; ++c) t[c] = kId | kWord;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kId | kWord;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kId | kWord;
  // A "T" in an ignored field would become a blank and split it.
  t['T'] = kId;
  t['.'] = kWord;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = make_classes();

inline bool is(char c, std::uint8_t cls) {
  return kClass[static_cast<unsigned char>(c)] & cls;
}
inline std::int32_t two_digits(const char* p) {
  return (p[0] - '0') * 10 + (p[1] - '0');
}

// The time stamp's fixed layout from position 9: CCYY-MM-DDThh:mm:ss, a zone
// offset west of Greenwich (-hh:mm) and the comma that ends it; 'd' is any
// digit. An offset east ("+hh:mm") keeps its sign glued to the seconds once the
// colons are blanks, which moves every later value by one place: the general
// reader takes such records as they are.
constexpr std::string_view kStamp = "dddd-dd-ddTdd:dd:dd-dd:dd,";
constexpr std::size_t kStampAt = 8;
constexpr std::size_t kFieldsAt = kStampAt + kStamp.size();  // the level's field

// Eight characters as one word, the first in the lowest byte.
inline std::uint64_t load8(const char* p) {
  unsigned char b[8];
  std::memcpy(b, p, 8);
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t w;
    std::memcpy(&w, b, 8);
    return w;
  } else {
    std::uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w |= std::uint64_t{b[i]} << (8 * i);
    return w;
  }
}

// A test of eight characters of the stamp at once: the fixed characters must
// match, and a digit is a character whose high half is 3 and that stays below
// 0x40 when 6 is added (no carry can cross characters once the high halves
// are known to be 3).
struct stamp_test {
  std::uint64_t mask = 0, want = 0, add = 0, digit_mask = 0, digit_want = 0;
};
constexpr stamp_test make_stamp_test(std::size_t from) {
  stamp_test t;
  for (std::size_t i = 0; i < 8; ++i) {
    const int shift = static_cast<int>(8 * i);
    const char c = kStamp[from + i];
    if (c == 'd') {
      t.mask |= std::uint64_t{0xF0} << shift;
      t.want |= std::uint64_t{0x30} << shift;
      t.add |= std::uint64_t{0x06} << shift;
      t.digit_mask |= std::uint64_t{0xF0} << shift;
      t.digit_want |= std::uint64_t{0x30} << shift;
    } else {
      t.mask |= std::uint64_t{0xFF} << shift;
      t.want |= std::uint64_t{static_cast<unsigned char>(c)} << shift;
    }
  }
  return t;
}
// Four overlapping words cover the 26 characters.
constexpr std::size_t kStampWords[] = {0, 8, 16, kStamp.size() - 8};
constexpr stamp_test kStampTests[] = {
    make_stamp_test(kStampWords[0]), make_stamp_test(kStampWords[1]),
    make_stamp_test(kStampWords[2]), make_stamp_test(kStampWords[3])};

inline bool passes(std::uint64_t w, const stamp_test& t) {
  return (w & t.mask) == t.want && ((w + t.add) & t.digit_mask) == t.digit_want;
}

bool stamp_matches(const char* p) {
  bool ok = true;
  for (int k = 0; k < 4; ++k) ok &= passes(load8(p + kStampWords[k]), kStampTests[k]);
  return ok;
}

// A level or discharge field from q: digits with at most one point. Stops at
// the first other character (returned). present tells whether the field holds
// anything; ok that it is a plain number the scanner may convert: at least one
// digit, at most 7 significant digits and at most 10 after the point. Then the
// digits make an integer that a float holds exactly (m), and the value is m
// divided by 10^places (see record_numbers).
const char* number_field(const char* q, const char* e, std::uint32_t& m_out, std::uint8_t& places,
                         bool& present, bool& ok) {
  std::uint32_t m = 0;
  int sig = 0, after_point = 0, digits = 0;
  bool point = false;
  const char* s = q;
  for (; s < e; ++s) {
    const unsigned d = static_cast<unsigned char>(*s) - unsigned{'0'};
    if (d < 10) {
      ++digits;
      after_point += point;
      if (m == 0 && d == 0) continue;
      ++sig;
      m = m * 10 + d;
    } else if (*s == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  present = s > q;
  ok = digits > 0 && sig <= 7 && after_point <= 10;
  m_out = m;
  places = static_cast<std::uint8_t>(after_point);
  return s;
}

// Copies [b, e) into a field of the given width, cut or padded with blanks.
inline void put_text(char* f, std::size_t width, const char* b, const char* e) {
  std::memset(f, ' ', width);
  for (std::size_t k = 0, n = std::min(static_cast<std::size_t>(e - b), width); k < n; ++k)
    f[k] = b[k];
}

// What the scan of a record found: where the discharge ends, the two numbers
// and the last ignored value that is not null.
struct shape {
  const char* end = nullptr;
  record_numbers numbers;
  const char *last_b = nullptr, *last_e = nullptr;
  const char *level_e = nullptr, *flow_b = nullptr;  // the level's end, the discharge's start
};

// The scan of a record that begins at p. The parsed text ends at e (at most
// record_parsed characters on), and at_end(q) tells whether the record itself
// ends at q, which it may do before e. No character the scan accepts before
// the discharge's end can end a line, so a record that lies in a larger
// buffer is scanned as it stands. False for a record of another shape.
template <typename AtEnd>
inline bool scan(const char* p, const char* e, AtEnd at_end, shape& r) {
  if (e - p < static_cast<std::ptrdiff_t>(kFieldsAt)) return false;
  bool id = p[7] == ',';
  for (std::size_t k = 0; k < 7; ++k) id &= is(p[k], kId);
  if (!id || !stamp_matches(p + kStampAt)) return false;

  // Fields 10 to 14: level, three ignored fields, discharge. Each ends at a
  // comma; an empty one is a null value. The discharge may also end the
  // record, but only when it holds something: an empty one there would make
  // the read go on past the record.
  record_numbers& n = r.numbers;
  bool ok;
  const char* q = number_field(p + kFieldsAt, e, n.level_digits, n.level_places, n.has_level, ok);
  if (q == e || *q != ',' || (n.has_level && !ok)) return false;
  r.level_e = q;
  r.last_b = p + kStampAt + 23;  // the zone's minutes: never null
  r.last_e = r.last_b + 2;
  for (int f = 0; f < 3; ++f) {
    const char* b = ++q;
    while (q < e && is(*q, kWord)) ++q;
    if (q == e || *q != ',') return false;
    if (q > b) {  // the last ignored value that is not null stays in junk
      r.last_b = b;
      r.last_e = q;
    }
  }
  r.flow_b = q + 1;
  q = number_field(q + 1, e, n.flow_digits, n.flow_places, n.has_flow, ok);
  if (n.has_flow ? !ok || !(at_end(q) || *q == ',') : q == e || *q != ',') return false;
  r.end = q;
  return true;
}

// Stores what the free-format read of a record of the common shape stores,
// but for the level and the discharge.
inline void store(const char* p, const shape& r, record_values& v, rt::text<20>& junk) {
  std::memcpy(v.sta_key.c.data(), p, 7);
  const char* s = p + kStampAt;
  v.rec_year = two_digits(s) * 100 + two_digits(s + 2);
  v.rec_month = two_digits(s + 5);
  v.rec_day = two_digits(s + 8);
  v.hour = two_digits(s + 11);
  put_text(v.minutes.c.data(), v.minutes.width, s + 14, s + 16);
  put_text(junk.c.data(), junk.width, r.last_b, r.last_e);
}

}  // namespace

bool scan_common_record(std::string_view rec, record_values& v, rt::text<20>& junk) {
  const char* p = rec.data();
  const char* const e = p + std::min(rec.size(), record_parsed);
  shape r;
  if (!scan(
          p, e, [e](const char* q) { return q == e; }, r))
    return false;
  store(p, r, v, junk);
  r.numbers.store(v);
  return true;
}

namespace {

// The scan of a record that lies in a buffer (see scan_common_line): the
// number of characters of the record and its line end, or 0.
std::size_t scan_line(const char* p, std::size_t avail, bool at_eof, shape& r) {
  const char* const end = p + avail;
  const char* const e = p + std::min(avail, record_parsed);
  // The line ends at LF, or at a CR just before LF or before the end of the
  // file; a CR anywhere else is part of the record.
  auto at_end = [e, end, at_eof](const char* q) {
    return q == e || *q == '\n' || (*q == '\r' && (q + 1 < end ? q[1] == '\n' : at_eof));
  };
  if (!scan(p, e, at_end, r)) return 0;
  const char* q = static_cast<const char*>(std::memchr(r.end, '\n', end - r.end));
  if (q) return static_cast<std::size_t>(q - p) + 1;
  return at_eof ? avail : 0;  // 0: the line goes on past the buffer
}

}  // namespace

std::size_t scan_common_line(const char* p, std::size_t avail, bool at_eof, record_values& v,
                             rt::text<20>& junk, record_numbers& numbers) {
  shape r;
  const std::size_t n = scan_line(p, avail, at_eof, r);
  if (!n) return 0;
  store(p, r, v, junk);
  numbers = r.numbers;
  return n;
}

std::size_t scan_common_line(const char* p, std::size_t avail, bool at_eof, record_values& v,
                             rt::text<20>& junk) {
  record_numbers numbers;
  const std::size_t n = scan_common_line(p, avail, at_eof, v, junk, numbers);
  if (n) numbers.store(v);
  return n;
}

namespace {

// Characters of the record before its minutes: station number, date and hour.
constexpr std::size_t kHourEnd = kStampAt + 14;

std::size_t digits_in(const char* b, const char* e) {
  std::size_t n = 0;
  for (; b < e; ++b) n += static_cast<unsigned char>(*b) - unsigned{'0'} < 10;
  return n;
}

}  // namespace

std::size_t record_pass::scan(const char* p, std::size_t avail, bool at_eof, record_values& v,
                              rt::text<20>& junk, record_numbers& numbers) {
  armed_ = again_ = shaped_ = false;
  shape r;
  const std::size_t n = scan_line(p, avail, at_eof, r);
  if (!n) return 0;
  store(p, r, v, junk);
  numbers = r.numbers;
  // A record is taken when it ends with its line end within the length
  // compared, and its numbers have at most 7 digits: the scanner then takes
  // any record that differs from it only in the values of its digits (the
  // number of significant digits of a number depends on them otherwise).
  if (n <= max_length && p[n - 1] == '\n' && digits_in(p + kFieldsAt, r.level_e) <= 7 &&
      digits_in(r.flow_b, r.end) <= 7) {
    std::memcpy(rec_, p, n);
    length_ = static_cast<std::uint8_t>(n);
    junk_b_ = static_cast<std::uint8_t>(r.last_b - p);
    junk_e_ = static_cast<std::uint8_t>(r.last_e - p);
    level_e_ = static_cast<std::uint8_t>(r.level_e - p);
    flow_b_ = static_cast<std::uint8_t>(r.flow_b - p);
    flow_e_ = static_cast<std::uint8_t>(r.end - p);
    // A discharge field with no digit stays so in a record that reads as this one.
    flow_present_ = r.numbers.has_flow;
    armed_ = shaped_ = true;
    built_ = false;
  }
  return n;
}

namespace {
// The hour's two digits, from the start of a record.
constexpr std::size_t kHourAt = kStampAt + 11;

// From the start of a record, 0 for the characters before its minutes but the
// hour's digits, all bits set for those and from the minutes on.
constexpr std::array<unsigned char, kHourEnd + 32> make_after_hour() {
  std::array<unsigned char, kHourEnd + 32> t{};
  t[kHourAt] = t[kHourAt + 1] = 0xFF;
  for (std::size_t i = kHourEnd; i < t.size(); ++i) t[i] = 0xFF;
  return t;
}
constexpr std::array<unsigned char, kHourEnd + 32> kAfterHour = make_after_hour();

using chars32 = unsigned char __attribute__((vector_size(32)));

// Whether each of the characters at q (chunks of 32, at the offsets at) is at
// most its room above its base, the difference taken without sign.
template <std::size_t Chunks>
inline bool fits(const char* q, const chars32* base, const chars32* room, const std::uint8_t* at,
                 std::size_t chunks) {
  chars32 fit = ~chars32{};
  for (std::size_t k = 0; k < (Chunks ? Chunks : chunks); ++k) {
    chars32 w;
    std::memcpy(&w, q + at[k], 32);
    const chars32 above = w - base[k];
    fit &= reinterpret_cast<chars32>(above <= room[k]);
  }
  std::uint64_t part[4];
  std::memcpy(part, &fit, 32);
  return !~(part[0] & part[1] & part[2] & part[3]);
}

// The number of records of n characters from p, at most `most` and as many as
// lie in avail, that fit the record compared (see fits()) and, unless hour is
// null, have its two characters at the hour. Built for the machine's vector
// width where the system lets the choice wait for the run (the baseline kept
// for any other machine; not under ThreadSanitizer, whose runtime is not yet
// there when the choice is made, at load time).
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_THREAD__)
__attribute__((target_clones("avx2", "default")))
#endif
std::size_t fitting(const char* p, std::size_t avail, std::size_t n, std::size_t most,
                    const char* hour, const chars32* base, const chars32* room,
                    const std::uint8_t* at, std::size_t chunks) {
  std::uint16_t h = 0;
  if (hour) std::memcpy(&h, hour, 2);
  std::size_t k = 0;
  for (const char* q = p; k < most && avail - (q - p) >= n; q += n, ++k) {
    std::uint16_t qh;
    std::memcpy(&qh, q + kHourAt, 2);
    if (hour && qh != h) break;
    if (!(chunks == 2 ? fits<2>(q, base, room, at, 2) : fits<0>(q, base, room, at, chunks)))
      break;
  }
  return k;
}
}  // namespace

void record_pass::build() {
  chunks_ = static_cast<std::uint8_t>((length_ + 31) / 32);
  for (std::size_t k = 0; k < chunks_; ++k) {
    const std::size_t at = k + 1 < chunks_ ? 32 * k : length_ - 32u;
    at_[k] = static_cast<std::uint8_t>(at);
    chars32 w, after_hour;
    std::memcpy(&w, rec_ + at, 32);
    std::memcpy(&after_hour, kAfterHour.data() + std::min(at, kHourEnd), 32);
    // The hour's digits and the digits from the minutes on: all bits set. Such
    // a character must be a digit, 0 to 9 above '0'; every other character
    // must be the same, 0 above itself.
    const chars32 digit =
        reinterpret_cast<chars32>(static_cast<chars32>(w - '0') < 10) & after_hour;
    base_[k] = (digit & '0') | (~digit & w);
    room_[k] = digit & 9;
  }
  built_ = true;
}

std::size_t record_pass::pass_over(const char* p, std::size_t avail, record_values& v,
                                   rt::text<20>& junk, long& lines) {
  lines = 0;
  if (!armed_) return 0;
  if (!built_) build();
  const std::size_t n = length_;
  lines = static_cast<long>(
      fitting(p, avail, n, SIZE_MAX, rec_ + kHourAt, base_, room_, at_, chunks_));
  const std::size_t at = static_cast<std::size_t>(lines) * n;
  if (lines) {
    const char* q = p + at - n;
    put_text(v.minutes.c.data(), v.minutes.width, q + kHourEnd, q + kHourEnd + 2);
    put_text(junk.c.data(), junk.width, q + junk_b_, q + junk_e_);
  }
  return at;
}

std::size_t record_pass::next_hour(const char* p, std::size_t avail, record_values& v,
                                   rt::text<20>& junk, record_numbers& numbers) {
  if (!shaped_ || avail < length_) return 0;
  if (!built_) build();
  if (!fitting(p, avail, length_, 1, nullptr, base_, room_, at_, chunks_)) return 0;
  shape r;
  r.last_b = p + junk_b_;
  r.last_e = p + junk_e_;
  store(p, r, v, junk);
  // The numbers' digits and points stand where the record taken has them.
  bool ok;
  number_field(p + kFieldsAt, p + level_e_, numbers.level_digits, numbers.level_places,
               numbers.has_level, ok);
  number_field(p + flow_b_, p + flow_e_, numbers.flow_digits, numbers.flow_places,
               numbers.has_flow, ok);
  rec_[kHourAt] = p[kHourAt];
  rec_[kHourAt + 1] = p[kHourAt + 1];
  armed_ = true;
  again_ = false;
  return length_;
}

void record_numbers::store(record_values& v) const {
  // 10^k is exact in a float for k <= 10, and the digits (at most 7) make an
  // exact float: one division rounds correctly, which is what the general
  // reader gives for any real.
  static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                     1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (has_level) v.prvl_level = static_cast<float>(level_digits) / kPow10[level_places];
  if (has_flow) v.prvl_flow = static_cast<float>(flow_digits) / kPow10[flow_places];
}

rt::read_result read_cleaned_record(std::string_view rec, record_values& v, rt::text<20>& junk,
                                    char (&line)[parse_line]) {
  const std::size_t n = std::min(rec.size(), record_parsed);
  for (std::size_t k = 0; k < n; ++k) {
    char c = rec[k];
    if (c == '-' || c == ':' || (c == 'T' && k >= 7)) c = ' ';
    line[k] = c;
  }
  std::memset(line + n, ' ', parse_line - n);
  const rt::item items[] = {
      rt::text_item(v.sta_key),    rt::int_item(v.rec_year),  rt::int_item(v.rec_month),
      rt::int_item(v.rec_day),     rt::int_item(v.hour),      rt::text_item(v.minutes),
      rt::text_item(junk),         rt::text_item(junk),       rt::text_item(junk),
      rt::real_item(v.prvl_level), rt::text_item(junk),       rt::text_item(junk),
      rt::text_item(junk),         rt::real_item(v.prvl_flow)};
  return rt::read_list(std::string_view(line, parse_line), items);
}

}  // namespace rillex
