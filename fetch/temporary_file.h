// Files on their way to a name in a folder others may share (several users,
// several watersheds under one download root): written under a temporary
// name of their own beside the target, created exclusively and never through
// a link, held while written so that no other run takes them for leftovers,
// and renamed over the target only when whole.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace fetch {

class temporary_file {
 public:
  temporary_file() = default;
  ~temporary_file() { remove(); }
  temporary_file(const temporary_file&) = delete;
  temporary_file& operator=(const temporary_file&) = delete;

  // Makes "TARGET.rillex-<16 hex digits>.part" (backslashes as in the
  // system's file names), open for writing in large blocks. False with
  // `error` set when it cannot be made.
  bool create(const std::string& target, std::string& error);
  std::FILE* file() const { return f_; }
  const std::string& name() const { return name_; }
  // Written out (and on the disk first when `sync`), then renamed over
  // target. On failure the temporary is gone and `error` names the cause.
  bool commit(const std::string& target, bool sync, std::string& error);
  // Closes and removes the temporary, if there is one.
  void remove();

 private:
  std::string name_;  // as given, backslashes kept
  std::FILE* f_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

// The written size of a block sent to the disk at once.
inline constexpr std::size_t write_block = std::size_t{1} << 18;

// Removes from `folder` the temporaries this program left when a run of it
// was killed; those a live run is writing are left alone, and so is anything
// that is not a plain file (a link is never followed).
void clear_stale_temporaries(const std::string& folder);

// Whether a file name is one of the temporaries made by temporary_file.
bool is_temporary_name(const std::string& file_name);

}  // namespace fetch
