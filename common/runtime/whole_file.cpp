// Whole files through an exclusive temporary (whole_file.h).
#include "runtime/whole_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/channels.h"

#ifdef _WIN32
#include "runtime/windows_text.h"
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace rt {

namespace {

// Counts the names handed out in this process; atomic, so that two threads writing the same path
// at once still get different temporaries.
std::atomic<unsigned> made{0};

// The temporary lies beside its target, since neither a rename nor a hard link can cross file
// systems. The process id keeps programs apart and the count keeps calls apart: the third
// temporary of process 4120 for a.cfg is a.cfg.4120-3.rillex-new.
std::string temporary_for(const std::string& path) {
  return path + "." + std::to_string(process_id()) + "-" + std::to_string(++made) + ".rillex-new";
}

#ifdef _WIN32

std::string last_error() {
  return windows_error(GetLastError());
}

// CREATE_NEW fails on any existing name, a link included.
std::string write_temporary(const std::string& tmp, std::string_view contents) {
  HANDLE h = CreateFileW(widen(tmp).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "cannot create " + tmp + ": " + last_error();
  DWORD written = 0;
  // The flush comes before the file gets its name, so that the final name is not given to contents
  // still waiting in the system's cache.
  bool ok = WriteFile(h, contents.data(), static_cast<DWORD>(contents.size()), &written, nullptr) &&
            written == contents.size() && FlushFileBuffers(h);
  // The reason is read before CloseHandle, which may change the last error.
  std::string why = ok ? std::string() : "cannot write " + tmp + ": " + last_error();
  CloseHandle(h);
  return why;
}

std::string give_name(const std::string& tmp, const std::string& path, naming how) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a name already taken, which is what
  // new_only relies on.
  DWORD flags = MOVEFILE_WRITE_THROUGH;
  if (how == naming::replace) flags |= MOVEFILE_REPLACE_EXISTING;
  if (MoveFileExW(widen(tmp).c_str(), widen(path).c_str(), flags)) return {};
  const DWORD e = GetLastError();
  if (how == naming::new_only && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS))
    return "exists";
  return last_error();
}

void remove_temporary(const std::string& tmp) {
  DeleteFileW(widen(tmp).c_str());
}

#else

// O_EXCL: the name must be new, and a link planted there is never followed.
std::string write_temporary(const std::string& tmp, std::string_view contents) {
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return "cannot create " + tmp + ": " + std::strerror(errno);
  std::size_t done = 0;
  // A write may take fewer bytes than asked, so the loop goes on from done; one interrupted by a
  // signal is simply tried again.
  while (done < contents.size()) {
    const ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  std::string why;
  // A short write skips the sync, so errno is still that of the write.
  if (done < contents.size() || ::fsync(fd) != 0)
    why = "cannot write " + tmp + ": " + std::strerror(errno);
  // A failing close counts as a failed write, but an earlier reason is kept.
  if (::close(fd) != 0 && why.empty()) why = "cannot write " + tmp + ": " + std::strerror(errno);
  return why;
}

std::string give_name(const std::string& tmp, const std::string& path, naming how) {
  if (how == naming::replace)
    return std::rename(tmp.c_str(), path.c_str()) == 0 ? std::string() : std::strerror(errno);
  // A new name only: a hard link fails on any existing name, where a rename
  // would replace it.
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    ::unlink(tmp.c_str());
    return {};
  }
  // The bare word "exists" is passed on unchanged by write_whole_file, so that callers can compare
  // with it.
  return errno == EEXIST ? "exists" : std::strerror(errno);
}

void remove_temporary(const std::string& tmp) {
  ::unlink(tmp.c_str());
}

#endif

}  // namespace

std::string write_whole_file(std::string_view name, std::string_view contents, naming how) {
  const std::string path = native_path(name);
  const std::string tmp = temporary_for(path);
  std::string why = write_temporary(tmp, contents);
  if (why.empty()) {
    why = give_name(tmp, path, how);
    if (!why.empty() && why != "exists") why = "cannot name " + std::string(name) + ": " + why;
  }
  // Runs after success too: the temporary name is normally gone by then, and the call finds
  // nothing to remove.
  remove_temporary(tmp);
  return why;
}

}  // namespace rt
