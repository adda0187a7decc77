// A download on its way to disk (download_file.h).
#include "download_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/channels.h"

namespace fetch {

body_rules station_rules(const std::string& station, std::optional<body_check>& check) {
  return {[&check, station] { check.emplace(station); },
          [&check](std::string_view piece) { return check->take(piece); },
          [&check] { return check->finish(); }, [&check] { return check->refusal(); }};
}

bool download_file::begin() {
  tmp_.remove();
  rules_.restart();
  refused_ = false;
  error_.clear();
  written_ = queued_ = 0;
  replacing_ = rt::file_exists(target_);
  return tmp_.create(target_, error_);
}

bool download_file::take(std::string_view piece) {
  if (!tmp_.file()) return false;
  if (!rules_.take(piece)) return refuse();
  if (std::fwrite(piece.data(), 1, piece.size(), tmp_.file()) != piece.size()) {
    error_ = "cannot write " + tmp_.name() + ": " + std::strerror(errno);
    tmp_.remove();
    return false;
  }
  // A file that replaces another is sent on its way to the disk as the
  // transfer goes on, so that the sync before it takes the name waits for
  // little.
  written_ += piece.size();
  if (replacing_ && written_ - queued_ >= write_block && std::fflush(tmp_.file()) == 0) {
    rt::start_write_back(tmp_.file(), queued_, written_ - queued_);
    queued_ = written_;
  }
  return true;
}

bool download_file::keep() {
  if (!tmp_.file()) return false;
  if (!rules_.finish()) return refuse();
  return tmp_.commit(target_, replacing_, error_);
}

bool download_file::refuse() {
  refused_ = true;
  tmp_.remove();
  return false;
}

}  // namespace fetch
