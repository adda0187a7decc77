// The edit descriptors against gfortran's: thousands of 32-bit reals and
// integers, handed to both sides bit for bit, must come out byte for byte alike
// in every layout the system writes.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iomanip>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "gfortran_harness.h"
#include "runtime/edit.h"

namespace {

namespace gh = gfortran_harness;

// One edit descriptor, used twice: name() spells it for the Fortran format, and ours() turns the
// same fields into a call of the runtime. A d of -1 leaves out the point part, so {'I', 10, -1} is
// I10 and {'I', 4, 4} is I4.4.
struct descriptor {
  char kind;  // 'F', 'E' or 'I'
  int w, d;   // d: decimals (F), digits (E), minimum digits (I, -1 none)
  std::string name() const {
    std::string s(1, kind);
    s += std::to_string(w);
    if (d >= 0) s += gh::cat(".", std::to_string(d));
    return s;
  }
};

// The order here is the column order of the Fortran output. Format, argument list and comparison
// all walk this same array, so a layout added here needs no other change as long as ours() knows
// its kind.
const descriptor kRealLayouts[] = {
    {'F', 5, 0},  {'F', 5, 1},  {'F', 5, 2},  {'F', 6, 3},  {'F', 7, 4},  {'F', 8, 5},
    {'F', 9, 6},  {'F', 8, 3},  {'F', 9, 3},  {'F', 10, 0}, {'F', 10, 1}, {'F', 11, 3},
    {'F', 12, 2}, {'F', 12, 4}, {'F', 16, 7}, {'E', 10, 3}, {'E', 12, 6},
};
const descriptor kIntegerLayouts[] = {
    {'I', 4, 4}, {'I', 2, 2}, {'I', 10, -1}, {'I', 12, -1}, {'I', 16, -1},
};

// Eight upper-case digits with leading zeros, to match what Z8.8 writes; the comparison uses this
// text to check that a line belongs to its value.
std::string hex(std::uint32_t bits) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", bits);
  return b;
}

// The values: every kind of trouble a layout can meet, plus a broad random spread.
std::vector<float> real_values() {
  // A fixed seed, so a mismatch comes back on the next run with the same library. The draws share
  // one generator: adding one changes the random values after it.
  std::mt19937 rng(20240305);
  std::vector<float> v;
  // Adds x and the k nearest floats on each side, walking outwards one representable step at a
  // time: k = 2 gives five values.
  auto with_neighbours = [&](float x, int k) {
    float lo = x, hi = x;
    v.push_back(x);
    for (int i = 0; i < k; ++i) {
      lo = std::nextafter(lo, -std::numeric_limits<float>::infinity());
      hi = std::nextafter(hi, std::numeric_limits<float>::infinity());
      v.push_back(lo);
      v.push_back(hi);
    }
  };
  // Fixed cases: zeros, extremes, the missing value, special values.
  for (float x : {0.0f,
                  -0.0f,
                  1.0f,
                  -1.0f,
                  -999.0f,
                  0.5f,
                  -0.5f,
                  0.125f,
                  -0.125f,
                  2.5f,
                  3.5f,
                  -2.5f,
                  0.05f,
                  0.0005f,
                  9.9999f,
                  99.995f,
                  999.95f,
                  -99.95f,
                  12.3456f,
                  1.0e-45f,
                  -1.0e-45f,
                  1.17549435e-38f,
                  std::numeric_limits<float>::max(),
                  std::numeric_limits<float>::lowest(),
                  std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity(),
                  std::numeric_limits<float>::quiet_NaN()})
    v.push_back(x);
  // Exact decimal halves at d decimals are the odd multiples of 2^-(d+1);
  // with their neighbours they probe the tie rule and the rounding next to it.
  std::uniform_int_distribution<int> sign(0, 1);
  for (int d = 0; d <= 7; ++d) {
    std::uniform_int_distribution<std::int64_t> odd(0, (std::int64_t{1} << 22) - 1);
    for (int i = 0; i < 60; ++i) {
      // m is odd and stays below 2^23, so the float holds it exactly and the value is a true tie.
      // With d = 2 and i = 0, m is 1 and x is 1/8 = 0.125, halfway between 0.12 and 0.13. The
      // first 20 turns take the small odd numbers 1 to 39, the others are random.
      std::int64_t m = 2 * (i < 20 ? i : odd(rng)) + 1;
      float x = static_cast<float>(std::ldexp(static_cast<double>(m), -(d + 1)));
      with_neighbours(sign(rng) ? -x : x, 2);
    }
  }
  // Decimal halves that are not exact: the float nearest to n.5 * 10^-d and its neighbours.
  for (int d = 0; d <= 7; ++d) {
    std::uniform_int_distribution<std::int64_t> n(0, 999999);
    for (int i = 0; i < 80; ++i) {
      // For example n = 1234 and d = 3 give 1.2345, which no float holds: the nearest one lies
      // slightly to one side, and rounding must follow that side instead of the tie rule.
      double x = (static_cast<double>(n(rng)) + 0.5) / std::pow(10.0, d);
      float f = static_cast<float>(x);
      with_neighbours(sign(rng) ? -f : f, 2);
    }
  }
  // Ties of the significant digits of E layouts: n.5 in the 4th and 7th digit.
  for (int digits : {3, 6}) {
    std::uniform_int_distribution<std::int64_t> n(std::int64_t(std::pow(10, digits - 1)),
                                                  std::int64_t(std::pow(10, digits)) - 1);
    // With these exponents the magnitudes stay between about 1e-31 and 1e30, inside the normal
    // range of a float, so no tie is lost to overflow or to subnormal precision.
    std::uniform_int_distribution<int> e(-30, 30);
    for (int i = 0; i < 150; ++i) {
      // For 3 digits, n = 125 and e = 2 give 125.5 * 10^-1 = 12.55, which E10.3 has to round from
      // 0.1255E+02 to three digits.
      double x = (static_cast<double>(n(rng)) + 0.5) * std::pow(10.0, e(rng) - digits);
      with_neighbours(static_cast<float>(sign(rng) ? -x : x), 1);
    }
  }
  // Around powers of ten, where a field overflows or the E exponent changes,
  // and just below them where rounding carries into a new digit.
  for (int k = -8; k <= 12; ++k) {
    double p = std::pow(10.0, k);
    with_neighbours(static_cast<float>(p), 2);
    with_neighbours(static_cast<float>(-p), 2);
    for (int d = 0; d <= 7; ++d) {
      // Half a unit of the last decimal below the power: k = 1 and d = 2 give 9.995, where F5.2
      // writes either 9.99 or 10.00 depending on the side the float falls on.
      double below = p - 0.5 / std::pow(10.0, d);
      // For small powers the half unit is larger than the power itself (0.001 - 0.005), and the
      // difference is no longer just below it; such cases are dropped.
      if (below > 0) {
        with_neighbours(static_cast<float>(below), 2);
        with_neighbours(static_cast<float>(-below), 2);
      }
    }
  }
  // Tiny values that round to zero, either sign.
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 300; ++i) {
    // Magnitudes from 1e-12 up to 0.1. The sign matters even when all digits round away, since a
    // negative value keeps its minus in front of the zeros.
    float x = static_cast<float>(std::pow(10.0, -12.0 + 11.0 * unit(rng)));
    v.push_back(sign(rng) ? -x : x);
  }
  // Log-uniform magnitudes over the range the layouts meet, and a few beyond.
  for (int i = 0; i < 8000; ++i) {
    float x = static_cast<float>(std::pow(10.0, -6.0 + 18.0 * unit(rng)));
    v.push_back(sign(rng) ? -x : x);
  }
  // Values with few decimals, as measured data are.
  std::uniform_int_distribution<int> small(-100000, 100000);
  for (int i = 0; i < 3000; ++i) v.push_back(static_cast<float>(small(rng)) / 1000.0f);
  // Arbitrary bit patterns: the whole exponent range, subnormals, NaNs.
  std::uniform_int_distribution<std::uint32_t> bits;
  // Drawn as bits and not as numbers, so that every exponent is equally likely.
  for (int i = 0; i < 3000; ++i) v.push_back(std::bit_cast<float>(bits(rng)));
  return v;
}

std::vector<std::int32_t> integer_values() {
  std::mt19937 rng(7);
  std::vector<std::int32_t> v = {0,
                                 1,
                                 -1,
                                 5,
                                 -5,
                                 7,
                                 9,
                                 10,
                                 -10,
                                 99,
                                 100,
                                 -99,
                                 999,
                                 1000,
                                 9999,
                                 10000,
                                 -999,
                                 -1000,
                                 2024,
                                 123456789,
                                 999999999,
                                 std::numeric_limits<std::int32_t>::max(),
                                 std::numeric_limits<std::int32_t>::min()};
  // Counts in 64 bits because the last step takes p to 10^10, past the 32-bit range; the values
  // stored reach only 10^9 + 1 either way. The neighbours sit where a field fills up: 99 fits
  // I2.2, 100 does not.
  for (std::int64_t p = 10; p <= 1000000000; p *= 10)
    for (std::int64_t q : {p - 1, p, p + 1, -p + 1, -p, -p - 1}) v.push_back(std::int32_t(q));
  std::uniform_int_distribution<std::int32_t> any;
  std::uniform_int_distribution<std::int32_t> narrow(-20000, 20000);
  // A default-built distribution starts at 0, so the odd turns draw from 0 to the largest integer;
  // the random negative values come from the narrow range.
  for (int i = 0; i < 2000; ++i) v.push_back(i % 2 ? any(rng) : narrow(rng));
  return v;
}

// Gives a quoted Fortran format with the bits in front and a bar before each field, such as
// '(Z8.8,"|",F5.0,"|",F5.1)'. The bars let split() find the fields without knowing their widths.
std::string fortran_format(const descriptor* begin, const descriptor* end) {
  std::string f = "'(Z8.8";
  for (const descriptor* p = begin; p != end; ++p) f += ",\"|\"," + p->name();
  return f + ")'";
}

// Only the argument that fits the kind is used: x for F and E, i for I. The caller passes a zero
// for the other.
std::string ours(const descriptor& l, float x, std::int32_t i) {
  std::string s;
  if (l.kind == 'F') rt::put_f(s, x, l.w, l.d);
  if (l.kind == 'E') rt::put_e(s, x, l.w, l.d);
  if (l.kind == 'I') rt::put_i(s, i, l.w, l.d);
  return s;
}

// Keeps empty parts, so n bars always give n + 1 parts and a part's position identifies its
// layout.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t b = 0;
  for (;;) {
    std::size_t k = line.find('|', b);
    parts.push_back(line.substr(b, k == std::string::npos ? std::string::npos : k - b));
    if (k == std::string::npos) return parts;
    b = k + 1;
  }
}

TEST(EditAgainstGfortran, RealsAndIntegersInEveryLayout) {
  const auto gfortran = gh::find_gfortran();
  if (gfortran.empty())
    GTEST_SKIP() << "gfortran not found: differential test of the edit descriptors skipped";

  const std::vector<float> reals = real_values();
  const std::vector<std::int32_t> ints = integer_values();
  gh::temp_dir dir;
  {
    std::string data;
    // The bits travel as a signed decimal integer, since Fortran's default integer is signed: 1.0f
    // goes out as 1065353216. Written as a decimal real, the value would depend on the reading and
    // rounding of both sides.
    for (float x : reals) data += std::to_string(std::bit_cast<std::int32_t>(x)) + "\n";
    test_support::write_bytes(dir / "reals.txt", data);
    data.clear();
    for (std::int32_t i : ints) data += std::to_string(i) + "\n";
    test_support::write_bytes(dir / "ints.txt", data);
  }
  std::string reals_args, ints_args;
  // Each descriptor consumes one item of the write list, so the same variable is repeated once per
  // layout.
  for (std::size_t k = 0; k < std::size(kRealLayouts); ++k) reals_args += ", x";
  for (std::size_t k = 0; k < std::size(kIntegerLayouts); ++k) ints_args += ", i";
  // transfer copies the bits into the real without converting them. Both loops leave at the first
  // read that fails, be it the end of the file or a bad value; an early exit shows up as a short
  // line count in the comparison.
  const std::string source = gh::cat(
      "program edits\n"
      "  implicit none\n"
      "  integer :: bits, i, ios\n"
      "  real :: x\n"
      "  open(10, file='reals.txt', status='old', action='read')\n"
      "  open(11, file='reals.out', status='replace', action='write')\n"
      "  do\n"
      "    read(10, *, iostat=ios) bits\n"
      "    if (ios /= 0) exit\n"
      "    x = transfer(bits, x)\n"
      "    write(11, ",
      fortran_format(std::begin(kRealLayouts), std::end(kRealLayouts)), ") bits", reals_args,
      "\n"
      "  end do\n"
      "  close(11)\n"
      "  open(12, file='ints.txt', status='old', action='read')\n"
      "  open(13, file='ints.out', status='replace', action='write')\n"
      "  do\n"
      "    read(12, *, iostat=ios) i\n"
      "    if (ios /= 0) exit\n"
      "    write(13, ",
      fortran_format(std::begin(kIntegerLayouts), std::end(kIntegerLayouts)), ") i", ints_args,
      "\n"
      "  end do\n"
      "  close(13)\n"
      "end program edits\n");
  // An empty string means that the program compiled and ran; otherwise the text says what went
  // wrong.
  const std::string failure = gh::compile_and_run(gfortran, dir, source);
  ASSERT_TRUE(failure.empty()) << failure;

  std::map<std::string, int> mismatches;
  int shown = 0;
  // An ASSERT that fails in here returns from the lambda alone, so the integers are still compared
  // when the reals break off.
  auto compare = [&](const std::string& output, std::size_t expected_lines, auto&& value_of,
                     const descriptor* begin, const descriptor* end) {
    std::istringstream in(output);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
      // Must come before value_of(n), which indexes the vector of values unchecked.
      ASSERT_LT(n, expected_lines) << "gfortran wrote more lines than values";
      auto parts = split(line);
      ASSERT_EQ(parts.size(), static_cast<std::size_t>(end - begin) + 1) << line;
      auto [bits, x, i] = value_of(n);
      ASSERT_EQ(parts[0], hex(bits)) << "the value went astray on its way through gfortran";
      for (const descriptor* l = begin; l != end; ++l) {
        // Part 0 holds the bits, so the field of layout k is part k + 1.
        std::string want = parts[static_cast<std::size_t>(l - begin) + 1];
        std::string got = ours(*l, x, i);
        if (got != want) {
          ++mismatches[l->name()];
          // Every mismatch is counted, but only the first 40 over both comparisons are printed in
          // full; the totals per layout follow at the end.
          if (shown++ < 40)
            ADD_FAILURE() << l->name() << " of " << hex(bits) << " (" << std::scientific
                          << std::setprecision(9) << static_cast<double>(x) << " / " << i
                          << "): gfortran '" << want << "', ours '" << got << "'";
        }
      }
      ++n;
    }
    // Catches output that stops early, which the loop alone would accept.
    EXPECT_EQ(n, expected_lines);
  };
  compare(
      test_support::read_bytes(dir / "reals.out"), reals.size(),
      [&](std::size_t n) {
        return std::tuple{std::bit_cast<std::uint32_t>(reals[n]), reals[n], std::int32_t{0}};
      },
      std::begin(kRealLayouts), std::end(kRealLayouts));
  compare(
      test_support::read_bytes(dir / "ints.out"), ints.size(),
      [&](std::size_t n) {
        // The cast gives the two's complement pattern, which is what Z8.8 writes for a negative
        // integer.
        return std::tuple{static_cast<std::uint32_t>(ints[n]), 0.0f, ints[n]};
      },
      std::begin(kIntegerLayouts), std::end(kIntegerLayouts));
  for (const auto& [name, count] : mismatches)
    ADD_FAILURE() << name << ": " << count << " mismatches";
  RecordProperty("reals", static_cast<int>(reals.size()));
  RecordProperty("integers", static_cast<int>(ints.size()));
}

}  // namespace
