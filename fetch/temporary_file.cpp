// Temporaries made exclusively, held while written, renamed when whole
// (temporary_file.h). On Linux the file is created with O_EXCL (which never
// follows a link) and held by an flock() lock, which the system lets go when
// the writer ends in any way; on Windows it is created with CREATE_NEW and
// opened without delete sharing, so that no other process can remove or
// rename it while it is open.
#include "temporary_file.h"

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "runtime/channels.h"
#include "runtime/windows_text.h"

namespace fetch {

namespace {

constexpr std::string_view marker = ".rillex-";
constexpr std::string_view suffix = ".part";

std::string random_tag() {
  static thread_local std::mt19937_64 engine{
      std::random_device{}() ^ (static_cast<std::uint64_t>(std::random_device{}()) << 32)};
  char b[17];
  std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(engine()));
  return b;
}

std::string system_error(int code) {
  return std::strerror(code);
}

#ifdef _WIN32
using rt::widen;
using rt::windows_error;

// A new file of that name, never an existing one nor a link; -1 with errno
// (EEXIST when the name is taken) otherwise.
int create_exclusively(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    errno = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ? EEXIST
            : code == ERROR_PATH_NOT_FOUND                            ? ENOENT
            : code == ERROR_DISK_FULL                                 ? ENOSPC
                                                                      : EACCES;
    return -1;
  }
  int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

// The rename over the target. A target open elsewhere without delete sharing
// (another watershed's converter reading it, another run replacing it at the
// same moment, a virus scanner) refuses it for a while: tried again for up to
// about two seconds.
bool move_over(const std::wstring& from, const std::wstring& to) {
  for (int attempt = 0;; ++attempt) {
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(to.c_str());
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) || folder ||
        attempt == 40) {
      SetLastError(code);
      return false;
    }
    Sleep(50);
  }
}
#else
int create_exclusively(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  // Held while written; a cleaner that took the lock between the creation
  // and here has removed the name: the file is given up and another made.
  struct stat mine, named;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || fstat(fd, &mine) != 0 ||
      lstat(path.c_str(), &named) != 0 || mine.st_ino != named.st_ino ||
      mine.st_dev != named.st_dev) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}
#endif

}  // namespace

bool is_temporary_name(const std::string& file_name) {
  const std::size_t at = file_name.rfind(marker);
  if (at == std::string::npos || at == 0) return false;
  const std::string_view rest = std::string_view(file_name).substr(at + marker.size());
  return rest.size() == 16 + suffix.size() && rest.substr(16) == suffix &&
         rest.substr(0, 16).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool temporary_file::create(const std::string& target, std::string& error) {
  remove();
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string name = target + std::string(marker) + random_tag() + std::string(suffix);
    const int fd = create_exclusively(rt::native_path(name));
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
#ifdef _WIN32
    f_ = _fdopen(fd, "wb");
#else
    f_ = fdopen(fd, "wb");
#endif
    if (!f_) {
      const int code = errno;
      ::close(fd);
      std::remove(rt::native_path(name).c_str());
      errno = code;
      break;
    }
    name_ = name;
    // Pieces come a few kilobytes at a time: they go out in large blocks.
    if (!buffer_) buffer_.reset(new char[write_block]);
    std::setvbuf(f_, buffer_.get(), _IOFBF, write_block);
    return true;
  }
  error = "cannot write " + target + ": cannot make a temporary beside it (" +
          system_error(errno == EEXIST ? EEXIST : errno) + ")";
  return false;
}

bool temporary_file::commit(const std::string& target, bool sync, std::string& error) {
  if (!f_) return false;
  errno = 0;
  if (std::fflush(f_) != 0 || std::ferror(f_) || (sync && !rt::sync_file(f_))) {
    error = "cannot write " + name_ + ": " + system_error(errno ? errno : EIO);
    remove();
    return false;
  }
  const std::string from = rt::native_path(name_), to = rt::native_path(target);
#ifdef _WIN32
  // Closed first: Windows renames no file open for writing. Until the
  // rename, another run's clearing of leftovers could take it (it is no
  // longer held); the rename then fails and is named, and nothing is replaced.
  std::fclose(f_);
  f_ = nullptr;
  if (!move_over(widen(from), widen(to))) {
    error = "cannot write " + target + ": " + windows_error(GetLastError());
    DeleteFileW(widen(from).c_str());
    name_.clear();
    return false;
  }
#else
  // Renamed while still held, so that no cleaner can come between.
  if (std::rename(from.c_str(), to.c_str()) != 0) {
    error = "cannot write " + target + ": " + system_error(errno);
    remove();
    return false;
  }
  std::fclose(f_);
  f_ = nullptr;
#endif
  name_.clear();
  return true;
}

void temporary_file::remove() {
  if (!f_) return;
    // Removed before it is let go, so that its name is never free while held.
#ifdef _WIN32
  std::fclose(f_);
  DeleteFileW(widen(rt::native_path(name_)).c_str());
#else
  ::unlink(rt::native_path(name_).c_str());
  std::fclose(f_);
#endif
  f_ = nullptr;
  name_.clear();
}

#ifdef _WIN32
// Removes a killed run's leftover: not held by a live run (whose temporary
// shares no write access, so this open fails), not a link, and the very file
// named. Wine shows no link as such (and would remove the file a link points
// to), so the file the handle reached is compared with the name as well.
void clear_if_left(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  std::vector<wchar_t> reached(32768), full(32768);
  const DWORD n = GetFinalPathNameByHandleW(h, reached.data(), static_cast<DWORD>(reached.size()),
                                            FILE_NAME_NORMALIZED);
  const DWORD m =
      GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  std::wstring r(reached.data(), n < reached.size() ? n : 0);
  if (r.rfind(L"\\\\?\\", 0) == 0) r.erase(0, 4);
  const bool same = n > 0 && m > 0 && m < full.size() &&
                    CompareStringOrdinal(r.c_str(), -1, full.data(), -1, TRUE) == CSTR_EQUAL;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (same && GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
      !(tag.FileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) {
    FILE_DISPOSITION_INFO gone{TRUE};
    SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  }
  CloseHandle(h);
}

void clear_stale_temporaries(const std::string& folder) {
  const std::wstring base = widen(folder.empty() ? std::string(".") : rt::native_path(folder));
  WIN32_FIND_DATAW found;
  HANDLE h = FindFirstFileW((base + L"\\*.part").c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
      continue;
    const std::wstring wname = found.cFileName;
    if (is_temporary_name(std::string(wname.begin(), wname.end())))
      clear_if_left(base + L"\\" + wname);
  } while (FindNextFileW(h, &found));
  FindClose(h);
}
#else
void clear_stale_temporaries(const std::string& folder) {
  const std::string base = folder.empty() ? std::string(".") : rt::native_path(folder);
  DIR* dir = opendir(base.c_str());
  if (!dir) return;
  while (const dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    if (!is_temporary_name(name)) continue;
    const std::string path = base + "/" + name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat held, named;
    // Not held by a live writer, a plain file, and still the one named.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 && S_ISREG(held.st_mode) &&
        lstat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      ::unlink(path.c_str());
    ::close(fd);
  }
  closedir(dir);
}
#endif

}  // namespace fetch
