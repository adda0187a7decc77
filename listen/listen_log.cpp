// The listener's log (listen_log.h).
#include "listen_log.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "runtime/channels.h"
#include "calendar.h"
#include "fetch_log.h"

namespace listener {

std::string log_line(const rt::clock_reading& c, const handled& h) {
  char seconds[32] = "-";
  if (h.seconds) std::snprintf(seconds, sizeof seconds, "%.1f", *h.seconds);
  return tarnbeck::stamp_text(c) + "\t" + fetch::shown(h.station) + "\t" + fetch::shown(h.address) +
         "\t" + fetch::shown(h.words) + "\t" + std::to_string(h.bytes) + "\t" + seconds;
}

listen_log::~listen_log() {
  for (auto& [root, f] : files_)
    if (f) std::fclose(f);
}

std::string listen_log::write(const handled& h) {
  const std::string line = log_line(clock_(), h) + std::string(rt::eol);
  std::string errors;
  for (const std::string& root : h.roots) {
    std::FILE*& f = files_[root];
    if (!f) {
      std::error_code ec;
      std::filesystem::create_directories(root, ec);
      const std::string name = (std::filesystem::path(root) / listen_log_name).string();
      f = std::fopen(name.c_str(), "ab");
      if (!f) {
        errors += "cannot append to " + name + ": " + std::strerror(errno) + "\n";
        continue;
      }
    }
    std::fwrite(line.data(), 1, line.size(), f);
    std::fflush(f);
  }
  return errors;
}

}  // namespace listener
