// Stand-in until the fetch's own escaping is reachable from here.
#include "network_text.h"

#include <cstdio>

namespace listener {

// Control characters are turned into visible \xNN codes, so that text from outside cannot break a
// log's line or column or steer a terminal.
std::string shown(std::string_view text) {
  constexpr std::size_t longest = 400;
  std::string s;
  // The length is tested before each character, so a last escape may run past it: 399 characters
  // and one escape make 403.
  for (std::size_t i = 0; i < text.size() && s.size() < longest; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    // A C1 control takes two bytes in UTF-8, C2 and then 80 to 9F. Both are consumed and shown as
    // one code: C2 85 becomes \x85.
    const bool c1 = u == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (u < 0x20 || u == 0x7F || c1) {
      const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : u;
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", code);
      s += b;
    } else {
      s += static_cast<char>(u);
    }
  }
  if (s.size() >= longest) s += "...";
  return s;
}

}  // namespace listener
