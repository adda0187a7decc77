// The log and the showing of network text (fetch_log.h).
#include "fetch_log.h"

#include "calendar.h"
#include "fetch_run.h"
#include "runtime/channels.h"

namespace fetch {

std::string shown(std::string_view text) {
  constexpr std::size_t longest = 400;
  std::string s;
  std::size_t i = 0;
  // The length is tested before each character is added, so an escape begun at 399 characters
  // still goes in whole and makes 403.
  for (; i < text.size() && s.size() < longest; ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    // C1 controls are the pairs C2 80 to C2 9F in UTF-8; C2 A0 and above are ordinary text and
    // pass unchanged.
    const bool c1 = u == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (u < 0x20 || u == 0x7F || c1) {
      // The increment consumes the pair's second byte, so C2 85 comes out once, as \x85.
      const unsigned code = c1 ? static_cast<unsigned char>(text[++i]) : u;
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", code);
      s += b;
    } else {
      s += static_cast<char>(u);
    }
  }
  if (i < text.size()) s += "...";  // cut
  return s;
}

fetch_log_file::fetch_log_file(std::function<rt::clock_reading()> clock)
    : clock_(std::move(clock)) {
  // Binary mode keeps the C library from translating the line end that write() adds itself.
  f_ = std::fopen(rt::native_path(fetch_log).c_str(), "ab");
}

fetch_log_file::~fetch_log_file() {
  if (f_) std::fclose(f_);
}

void fetch_log_file::write(const std::string& station, const std::string& url, int status,
                           std::uint64_t bytes, const std::string& outcome) {
  // The clock is read under the lock too, so lines stand in the order their stamps were taken.
  std::lock_guard lock(mutex_);
  if (!f_) return;
  const rt::clock_reading c = clock_();
  // A tab inside a field becomes \x09 here, which keeps the columns intact.
  std::string line = tarnbeck::stamp_text(c) + "\t" + shown(station) + "\t" + shown(url) + "\t" +
                     (status ? std::to_string(status) : "-") + "\t" + std::to_string(bytes) + "\t" +
                     shown(outcome);
  line += rt::eol;
  std::fwrite(line.data(), 1, line.size(), f_);
  std::fflush(f_);
}

}  // namespace fetch
