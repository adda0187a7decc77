// The free-format reader on arbitrary records. The first bytes choose the
// items (kind and, for texts, width); the rest is the records, one per line.
// Each text item is a heap block of exactly its width, so a write past a
// field is caught by the address sanitizer.
#include <memory>
#include <vector>

#include "fuzz_target.h"
#include "runtime/list_read.h"

namespace {

struct lines_source final : rt::record_source {
  std::string_view rest;
  bool done = false;
  bool next(std::string_view& r) override {
    if (done) return false;
    std::size_t nl = rest.find('\n');
    r = rest.substr(0, nl);
    if (nl == std::string_view::npos) {
      done = true;
    } else {
      rest.remove_prefix(nl + 1);
    }
    return true;
  }
};

}  // namespace

RILLEX_FUZZ_TARGET(list_read) {
  if (size < 2) return 0;
  const std::size_t n_items = 1 + data[0] % 16;
  if (size < 1 + n_items) return 0;
  std::vector<rt::item> items;
  std::vector<std::unique_ptr<char[]>> texts;
  std::vector<std::int32_t> ints(n_items);
  std::vector<float> reals(n_items);
  std::vector<double> dreals(n_items);
  for (std::size_t i = 0; i < n_items; ++i) {
    const std::uint8_t b = data[1 + i];
    switch (b % 5) {
      case 0:
        items.push_back(rt::int_item(ints[i]));
        break;
      case 1:
        items.push_back(rt::real_item(reals[i]));
        break;
      case 2:
        items.push_back(rt::real_item(dreals[i]));
        break;
      case 3: {
        const std::size_t w = 1 + b / 5 % 40;
        texts.emplace_back(new char[w]);
        items.push_back(rt::text_item(rt::field{texts.back().get(), w}));
        break;
      }
      default:
        items.push_back(rt::skip_item());
        break;
    }
  }
  const std::string_view records = fuzz::as_text(data + 1 + n_items, size - 1 - n_items);

  // One record in memory, then the same bytes as a sequence of records.
  rt::read_result r = rt::read_list(records, items);
  if (r.item < 0 || r.item > static_cast<int>(n_items)) __builtin_trap();
  lines_source src;
  src.rest = records;
  r = rt::read_list(src, items);
  if (r.item < 0 || r.item > static_cast<int>(n_items)) __builtin_trap();
  if (r && r.item != 0) __builtin_trap();
  return 0;
}
