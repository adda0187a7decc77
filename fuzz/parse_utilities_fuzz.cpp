// The text routines of EF_ParseUtilities on arbitrary lines: SplitLine into
// fields of several widths, CountWords, IsNumber, Detab, ToLowerCase, Deslash
// and ExtractFileNameRoot. Fields are heap blocks of exactly their width.
#include <memory>

#include "EF_ParseUtilities.h"
#include "fuzz_target.h"

namespace {

bool blank_after_detab(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\t') return false;
  return true;
}

bool number_chars_only(std::string_view s) {
  for (char c : rt::trim_right(s))
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+')) return false;
  return true;
}

}  // namespace

RILLEX_FUZZ_TARGET(parse_utilities) {
  if (size < 1) return 0;
  static constexpr std::size_t widths[] = {1, 7, 128, 4096, 32768};
  const std::size_t kw = widths[data[0] % 5];
  const std::size_t vw = widths[data[0] / 5 % 5];
  const std::string_view line = fuzz::as_text(data + 1, size - 1);

  auto keyword = std::make_unique<char[]>(kw);
  auto value = std::make_unique<char[]>(vw);
  rt::field k{keyword.get(), kw}, v{value.get(), vw};
  k.assign("unchanged");
  v.assign("unchanged");
  const int words = tarnbeck::SplitLine(line, k, v);
  const int count = tarnbeck::CountWords(line);
  if (words < 0 || words > 2 || count < 0) __builtin_trap();
  // Lines within the work buffer: blank for one routine is blank for the other.
  if (line.size() <= tarnbeck::split_buffer) {
    if ((words == 0) != (count == 0)) __builtin_trap();
    if ((words == 0) != blank_after_detab(line)) __builtin_trap();
  }
  if (tarnbeck::IsNumber(line) != number_chars_only(line)) __builtin_trap();

  // The in-place routines on a copy of the line in a field of its own size.
  auto copy = std::make_unique<char[]>(line.size() + 1);
  rt::field c{copy.get(), line.size() + 1};
  c.assign(line);
  tarnbeck::Detab(c);
  tarnbeck::ToLowerCase(c);
  tarnbeck::Deslash(c);
  auto root = std::make_unique<char[]>(vw);
  tarnbeck::ExtractFileNameRoot(line, rt::field{root.get(), vw});
  return 0;
}
