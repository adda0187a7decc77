// The numbered file channels: opening, line reads (LF or CRLF) from a buffer,
// writes, the replacement of a file only once it is complete, and closing.
#include "runtime/channels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace rt {

namespace {

constexpr std::size_t kBuffer = 1 << 16;      // write buffer
// Read buffer: files are read in pieces that stay in the reading core's cache
// while they are walked.
constexpr std::size_t kReadBuffer = 1 << 16;

bool is_folder(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::u8path(path), ec);
}

// A file that is replaced safely is synced to the disk before it takes its
// name. Its lines are sent on their way to the disk as it is written, a
// block at a time, so that the sync at the end waits only for the last of
// them. Only a hint: where the system has no such call, the sync does it all.
constexpr std::size_t kWriteBack = std::size_t{1} << 20;

// True when the file's last character is not a line end (an empty file ends
// no line).
bool ends_inside_line(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  bool inside = false;
  if (std::fseek(f, -1, SEEK_END) == 0) inside = std::fgetc(f) != '\n';
  std::fclose(f);
  return inside;
}

// The size of an open file as the system lists it, or -1 for a file that
// lists none (a pipe); -2 for a folder.
long long listed_size(std::FILE* f) {
#ifdef _WIN32
  struct _stat64 st;
  if (_fstat64(_fileno(f), &st) != 0) return -1;
  if (st.st_mode & _S_IFDIR) return -2;
  return (st.st_mode & _S_IFREG) ? static_cast<long long>(st.st_size) : -1;
#else
  struct stat st;
  if (fstat(fileno(f), &st) != 0) return -1;
  if (S_ISDIR(st.st_mode)) return -2;
  return S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
#endif
}


// Clears the contents of an open file.
bool truncate_file(std::FILE* f) {
#ifdef _WIN32
  return _chsize_s(_fileno(f), 0) == 0;
#else
  return ftruncate(fileno(f), 0) == 0;
#endif
}

}  // namespace

long process_id() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(getpid());
#endif
}

void start_write_back(std::FILE* f, std::size_t from, std::size_t length) {
#ifdef __linux__
  sync_file_range(fileno(f), static_cast<off64_t>(from), static_cast<off64_t>(length),
                  SYNC_FILE_RANGE_WRITE);
#else
  (void)f;
  (void)from;
  (void)length;
#endif
}

bool sync_file(std::FILE* f) {
#ifdef _WIN32
  return _commit(_fileno(f)) == 0;
#else
  return fsync(fileno(f)) == 0;
#endif
}

std::string native_path(std::string_view name) {
  std::string p(trim_right(name));
#ifndef _WIN32
  for (char& c : p)
    if (c == '\\') c = '/';
#endif
  return p;
}

bool file_exists(std::string_view name) {
  std::string p = native_path(name);
  if (p.empty()) return false;
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

channel::~channel() {
  close(mode_ != open_mode::replace_safely);
}

bool channel::open() {
  std::string p = native_path(name_);
  if (p.empty()) return false;
  switch (mode_) {
    case open_mode::read:
      if (is_folder(p)) return false;
      f_ = std::fopen(p.c_str(), "rb");
      if (f_) {
        std::setvbuf(f_, nullptr, _IONBF, 0);  // the pieces go straight into buf_
        buf_.reset(new char[kReadBuffer]);
        data_ = buf_.get();
        cap_ = kReadBuffer;
        pass_over_bom();
      }
      break;
    case open_mode::replace:
      if (is_folder(p)) return false;
      path_ = p;
      f_ = std::fopen(p.c_str(), "wb");
      break;
    case open_mode::append:
      if (is_folder(p)) return false;
      path_ = p;
      f_ = std::fopen(p.c_str(), "ab");
      // A last line without its terminator gets one before the first new
      // line, so that the new lines do not run into it.
      if (f_) eol_first_ = ends_inside_line(p);
      break;
    case open_mode::replace_clearing_meanwhile:
      if (is_folder(p)) return false;
      path_ = p;
      f_ = std::fopen(p.c_str(), "r+b");  // an earlier file, kept until cleared
      if (!f_) {
        f_ = std::fopen(p.c_str(), "wb");
      } else if (listed_size(f_) != 0) {
        try {
          clearing_ = std::thread([this] { clearing_failed_ = !truncate_file(f_); });
        } catch (const std::system_error&) {
          clearing_failed_ = !truncate_file(f_);
        }
      }
      break;
    case open_mode::replace_safely:
      if (is_folder(p)) return false;
      // Named after the process too: two programs replacing the same file
      // never write into each other's temporary file.
      path_ = p + "." + std::to_string(process_id()) + ".rillex-tmp";
      f_ = std::fopen(path_.c_str(), "wb");
      break;
  }
  return f_ != nullptr;
}

void channel::open_contents(std::string_view contents) {
  data_ = contents.data();
  beg_ = 0;
  end_ = cap_ = contents.size();
  eof_ = true;
  given_ = true;
}

void file_buffer::make_room(std::size_t n, bool keep) {
  if (n <= capacity_) return;
  constexpr std::size_t step = std::size_t{1} << 18;
  const std::size_t room = (n + step - 1) / step * step;
  std::unique_ptr<char[]> grown(new char[room]);
  if (keep && capacity_ > 0) std::memcpy(grown.get(), data_.get(), capacity_);
  data_ = std::move(grown);
  capacity_ = room;
}


long long read_whole_file(std::string_view name, file_buffer& buffer, std::size_t max_size) {
  // As channel::open() opens a file for reading: a folder is not read.
  std::string p = native_path(name);
  if (p.empty()) return -1;
  std::FILE* f = std::fopen(p.c_str(), "rb");
  if (!f) return -1;
  // The reads go straight into the buffer.
  std::setvbuf(f, nullptr, _IONBF, 0);
  // A file longer than max_size is refused before a character of it is read:
  // nothing is held for it. Room for the size listed and one character more
  // shows whether the file grew meanwhile; a size not listed grows the room
  // as it goes.
  const long long listed = listed_size(f);
  const std::size_t limit = max_size + 1;
  if (listed == -2 || (listed >= 0 && static_cast<std::uintmax_t>(listed) > max_size)) {
    std::fclose(f);
    return -1;
  }
  buffer.make_room(
      std::min(listed >= 0 ? static_cast<std::size_t>(listed) + 1 : kReadBuffer, limit), false);
  std::size_t size = 0;
  bool ok = true;
  for (;;) {
    if (size == buffer.capacity()) buffer.make_room(std::min(2 * size, limit), true);
    const std::size_t room = std::min(buffer.capacity(), limit) - size;
    const std::size_t got = std::fread(buffer.data() + size, 1, room, f);
    size += got;
    if (size > max_size) {
      ok = false;
      break;
    }
    if (got < room) {
      ok = !std::ferror(f);
      break;
    }
  }
  std::fclose(f);
  return ok ? static_cast<long long>(size) : -1;
}

bool channel::fill() {
  if (eof_ || !f_) return false;
  if (beg_ > 0) {
    std::memmove(buf_.get(), buf_.get() + beg_, end_ - beg_);
    end_ -= beg_;
    beg_ = 0;
  }
  if (end_ == cap_) return true;
  std::size_t got = std::fread(buf_.get() + end_, 1, cap_ - end_, f_);
  end_ += got;
  if (got == 0) eof_ = true;
  return got > 0;
}

void channel::pass_over_bom() {
  if (bom_ != byte_order_mark::pass_over) return;
  refill();
  if (end_ - beg_ >= 3 && std::memcmp(data_ + beg_, "\xEF\xBB\xBF", 3) == 0) beg_ += 3;
}

void channel::refill() {
  while (end_ - beg_ < window && !eof_ && fill()) {
  }
}

bool channel::read_line(std::string_view& line, std::size_t max_len) {
  if ((!f_ && !given_) || mode_ != open_mode::read) return false;
  // Fast path: the whole line lies in the buffer.
  for (;;) {
    const char* b = data_ + beg_;
    const char* nl = static_cast<const char*>(std::memchr(b, '\n', end_ - beg_));
    if (nl) {
      std::size_t n = static_cast<std::size_t>(nl - b);
      beg_ += n + 1;
      if (n > 0 && b[n - 1] == '\r') --n;
      line_cut_ = n > max_len;
      line = std::string_view(b, std::min(n, max_len));
      ++line_no_;
      return true;
    }
    if (end_ - beg_ >= cap_ / 2 || eof_) break;
    if (!fill()) break;
  }
  // Slow path: a long line, or the last line without a terminator. At most
  // max_len + 1 characters are held; the rest of the line is passed over.
  line_.clear();
  bool any = false;
  char last = 0;
  std::size_t total = 0;
  for (;;) {
    if (beg_ == end_) {
      beg_ = end_ = 0;
      if (!fill()) break;
    }
    any = true;
    const char* b = data_ + beg_;
    std::size_t avail = end_ - beg_;
    const char* nl = static_cast<const char*>(std::memchr(b, '\n', avail));
    std::size_t n = nl ? static_cast<std::size_t>(nl - b) : avail;
    if (n > 0) {
      last = b[n - 1];
      total += n;
      if (line_.size() <= max_len) line_.append(b, std::min(n, max_len + 1 - line_.size()));
    }
    beg_ += n;
    if (nl) {
      ++beg_;
      break;
    }
  }
  if (!any) return false;
  std::size_t content = total - (total > 0 && last == '\r' ? 1 : 0);
  line_cut_ = content > max_len;
  line = std::string_view(line_).substr(0, std::min(content, max_len));
  ++line_no_;
  return true;
}

namespace {
struct channel_source final : record_source {
  channel& ch;
  explicit channel_source(channel& c) : ch(c) {}
  bool next(std::string_view& r) override { return ch.read_line(r, max_record); }
};
}  // namespace

read_result channel::read_list(std::span<const item> items) {
  channel_source src(*this);
  return rt::read_list(src, items);
}

bool channel::cleared() {
  if (clearing_.joinable()) clearing_.join();
  // A clearing that failed on its thread is tried once more here.
  if (clearing_failed_) {
    clearing_failed_ = false;
    if (!truncate_file(f_)) failed_ = true;
  }
  return !failed_;
}

bool channel::flush() {
  if (!f_ || out_.empty()) return !failed_;
  if (!cleared()) return false;
  if (!failed_ && std::fwrite(out_.data(), 1, out_.size(), f_) != out_.size()) failed_ = true;
  written_ += out_.size();
  out_.clear();
  if (!failed_ && std::fflush(f_) != 0) failed_ = true;
  if (!failed_ && mode_ == open_mode::replace_safely && written_ - queued_ >= kWriteBack) {
    start_write_back(f_, queued_, written_ - queued_);
    queued_ = written_;
  }
  return !failed_;
}

bool channel::append(std::string_view text, std::string_view end) {
  if (!f_ || mode_ == open_mode::read || failed_) return false;
  if (eol_first_) {
    out_.append(eol);
    eol_first_ = false;
  }
  out_.append(text);
  out_.append(end);
  if (out_.size() >= kBuffer) return flush();
  return true;
}

bool channel::write_line(std::string_view line) {
  return append(line, eol);
}

bool channel::write_lines(std::string_view lines) {
  return append(lines, {});
}

void channel::rewind() {
  if (given_) {
    beg_ = 0;
    end_ = cap_;
    line_no_ = 0;
  }
  if (!f_) return;
  if (mode_ == open_mode::read) {
    std::rewind(f_);
    beg_ = end_ = 0;
    eof_ = false;
    line_no_ = 0;
    pass_over_bom();
  } else {
    flush();
  }
}

bool channel::close(bool keep) {
  given_ = false;
  if (!f_) return true;
  bool ok = true;
  if (mode_ != open_mode::read) {
    cleared();
    ok = flush();
    if (ok && mode_ == open_mode::replace_safely && keep) ok = sync_file(f_);
  }
  if (std::fclose(f_) != 0) ok = false;
  f_ = nullptr;
  if (mode_ == open_mode::replace_safely) {
    std::error_code ec;
    if (keep && ok) {
      std::filesystem::rename(std::filesystem::u8path(path_),
                              std::filesystem::u8path(native_path(name_)), ec);
      if (ec) ok = false;
    }
    if (!keep || !ok) std::filesystem::remove(std::filesystem::u8path(path_), ec);
  } else if (!keep) {
    std::error_code ec;
    std::filesystem::remove(std::filesystem::u8path(native_path(name_)), ec);
  }
  return ok;
}

channel* channels::open(int unit, std::string_view name, open_mode mode, byte_order_mark bom) {
  close(unit);
  auto ch = std::make_unique<channel>(std::string(trim_right(name)), mode, bom);
  if (!ch->open()) return nullptr;
  channel* p = ch.get();
  units_[unit] = std::move(ch);
  return p;
}

channel* channels::open_contents(int unit, std::string_view name, std::string_view contents) {
  close(unit);
  auto ch = std::make_unique<channel>(std::string(trim_right(name)), open_mode::read);
  ch->open_contents(contents);
  channel* p = ch.get();
  units_[unit] = std::move(ch);
  return p;
}

std::unique_ptr<channel> channels::release(int unit) {
  auto it = units_.find(unit);
  if (it == units_.end()) return nullptr;
  std::unique_ptr<channel> ch = std::move(it->second);
  units_.erase(it);
  return ch;
}

channel* channels::get(int unit) {
  auto it = units_.find(unit);
  return it == units_.end() ? nullptr : it->second.get();
}

bool channels::close(int unit, bool keep) {
  auto it = units_.find(unit);
  if (it == units_.end()) return true;
  bool ok = it->second->close(keep);
  units_.erase(it);
  return ok;
}

void channels::close_all(bool keep) {
  // Only files being replaced safely are abandoned; every other file is kept.
  for (auto& [unit, ch] : units_) ch->close(keep || !ch->replacing_safely());
  units_.clear();
}

}  // namespace rt
