// The log line of a placed record in "wsc_info.txt" (see placed_record_line.h).
#include "placed_record_line.h"

#include <array>
#include <cmath>
#include <cstring>

#include "runtime/edit.h"

namespace rillex {

namespace {

// The digits of 0 .. 99, two by two.
constexpr std::array<char, 200> make_pairs() {
  std::array<char, 200> t{};
  for (int i = 0; i < 100; ++i) {
    t[2 * i] = static_cast<char>('0' + i / 10);
    t[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return t;
}
constexpr std::array<char, 200> kPairs = make_pairs();

// Writes the digits of n backwards, ending before d; returns the first one.
inline char* put_digits(char* d, std::uint64_t n) {
  while (n >= 100) {
    d -= 2;
    std::memcpy(d, &kPairs[2 * (n % 100)], 2);
    n /= 100;
  }
  if (n >= 10) {
    d -= 2;
    std::memcpy(d, &kPairs[2 * n], 2);
  } else {
    *--d = static_cast<char>('0' + n);
  }
  return d;
}

}  // namespace

void put_placed_record(std::string& log, std::int32_t nhr, const rt::text<7>& sta_key,
                       std::int32_t rec_year, std::int32_t rec_month, std::int32_t rec_day,
                       std::int32_t hour, float prvl_flow) {
  const std::int32_t ints[] = {nhr, rec_year, rec_month, rec_day, hour};
  bool plain = true;
  for (std::int32_t n : ints) plain &= n >= 0 && n <= 99999;
  // F12.3 as the edit descriptor writes it: the magnitude times 1000, exact in
  // double precision and rounded half to even, right-justified with its sign,
  // a 0 before the point below 1. Below 10^6 it always fits in 12 characters.
  const double mag = std::fabs(static_cast<double>(prvl_flow));
  plain &= mag < 1e6;  // false for NaN too
  if (!plain) {
    log.clear();
    rt::put_i(log, nhr, 5);
    rt::put_a(log, sta_key.view(), 15);
    for (int k = 1; k < 5; ++k) rt::put_i(log, ints[k], 5);
    rt::put_f(log, prvl_flow, 12, 3);
    return;
  }
  // The line is made in place: blanks, then each field from its right end.
  log.resize(52);
  char* const b = log.data();
  std::memset(b, ' ', 52);
  put_digits(b + 5, static_cast<std::uint32_t>(nhr));
  std::memcpy(b + 13, sta_key.c.data(), 7);
  for (int k = 1; k < 5; ++k) put_digits(b + 20 + 5 * k, static_cast<std::uint32_t>(ints[k]));
  // Rounded in the default mode: to nearest, half to even.
  const auto scaled = static_cast<std::uint64_t>(std::llrint(mag * 1000.0));
  char* d = b + 52;
  const auto frac = static_cast<std::uint32_t>(scaled % 1000);
  d -= 3;
  d[0] = static_cast<char>('0' + frac / 100);
  std::memcpy(d + 1, &kPairs[2 * (frac % 100)], 2);
  *--d = '.';
  d = put_digits(d, scaled / 1000);
  if (std::signbit(prvl_flow)) *--d = '-';
}

}  // namespace rillex
