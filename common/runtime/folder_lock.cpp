// The lock of a working directory: a lock on one file of it, held until the
// run ends (LockFileEx on Windows, flock elsewhere).
#include "runtime/folder_lock.h"

#include <string>

#include "runtime/channels.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace rt {

#ifdef _WIN32

folder_lock::outcome folder_lock::acquire(std::string_view name) {
  const std::string path = native_path(name);
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // A lock file that another user made: reading is enough to lock it.
  if (h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED)
    h = CreateFileA(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return outcome::unavailable;
  OVERLAPPED at{};
  if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD e = GetLastError();
    CloseHandle(h);
    return e == ERROR_LOCK_VIOLATION || e == ERROR_IO_PENDING ? outcome::busy
                                                              : outcome::unavailable;
  }
  handle_ = h;
  return outcome::held;
}

folder_lock::~folder_lock() {
  // Closing the handle releases the lock.
  if (handle_) CloseHandle(static_cast<HANDLE>(handle_));
}

#else

folder_lock::outcome folder_lock::acquire(std::string_view name) {
  const std::string path = native_path(name);
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // A lock file that another user made: reading is enough to lock it.
  if (fd < 0 && errno == EACCES) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return outcome::unavailable;
  // flock: the lock belongs to this open file, so a second open of the same
  // file in this very process is refused too.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int e = errno;
    ::close(fd);
    return e == EWOULDBLOCK ? outcome::busy : outcome::unavailable;
  }
  fd_ = fd;
  return outcome::held;
}

folder_lock::~folder_lock() {
  // Closing the file releases the lock.
  if (fd_ >= 0) ::close(fd_);
}

#endif

}  // namespace rt
