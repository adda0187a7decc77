// One run at a time in a folder: an exclusive lock, held by the operating
// system on a lock file, for as long as the holder lives. The system releases
// it when the process ends in any way (a crash or a kill included), so a lock
// is never left behind; the lock file itself stays, empty, and means nothing
// without a holder.
#pragma once

#include <string_view>

namespace rt {

// Who takes a folder's lock for a run: the run itself, or a caller that holds
// it already for a job of several runs (the daily job), so that the job's own
// steps never refuse each other.
enum class folder_locking { by_run, held_by_caller };

class folder_lock {
 public:
  enum class outcome {
    held,         // this object holds the lock
    busy,         // another holder has it
    unavailable,  // the lock file cannot be opened or locked here (e.g. a read-only folder)
  };

  folder_lock() = default;
  ~folder_lock();
  folder_lock(const folder_lock&) = delete;
  folder_lock& operator=(const folder_lock&) = delete;

  // Tries once, without waiting, to lock the file of that name (created when
  // absent; backslashes as in the system's file names).
  outcome acquire(std::string_view name);

 private:
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

}  // namespace rt
