// Reading a download file line by line from one large buffer.
#include "download_file.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "runtime/channels.h"

namespace rillex {

namespace {

constexpr std::size_t kBlock = std::size_t{1} << 18;

// The lines of the file as records of a free-format read.
struct line_source final : rt::record_source {
  download_file& file;
  explicit line_source(download_file& f) : file(f) {}
  bool next(std::string_view& r) override { return file.read_line(r, rt::max_record); }
};

}  // namespace

download_file::download_file() : buf_(kBlock) {}

download_file::~download_file() {
  close();
}

bool download_file::open(std::string_view name) {
  close();
  const std::string p = rt::native_path(name);
  if (p.empty()) return false;
  std::error_code ec;
  if (std::filesystem::is_directory(std::filesystem::u8path(p), ec)) return false;
  f_ = std::fopen(p.c_str(), "rb");
  beg_ = end_ = 0;
  eof_ = false;
  return f_ != nullptr;
}

void download_file::close() {
  if (f_) std::fclose(f_);
  f_ = nullptr;
  beg_ = end_ = 0;
  eof_ = true;
}

bool download_file::fill() {
  if (eof_ || !f_) return false;
  if (beg_ > 0) {
    std::memmove(buf_.data(), buf_.data() + beg_, end_ - beg_);
    end_ -= beg_;
    beg_ = 0;
  }
  if (end_ == buf_.size()) return true;
  const std::size_t got = std::fread(buf_.data() + end_, 1, buf_.size() - end_, f_);
  end_ += got;
  if (got == 0) eof_ = true;
  return got > 0;
}

bool download_file::read_line(std::string_view& line, std::size_t max_len) {
  if (!f_) return false;
  // The whole line lies in the buffer: the usual case.
  for (;;) {
    const char* b = buf_.data() + beg_;
    const char* nl = static_cast<const char*>(std::memchr(b, '\n', end_ - beg_));
    if (nl) {
      std::size_t n = static_cast<std::size_t>(nl - b);
      beg_ += n + 1;
      if (n > 0 && b[n - 1] == '\r') --n;
      line = std::string_view(b, std::min(n, max_len));
      return true;
    }
    if (end_ - beg_ >= buf_.size() / 2 || eof_) break;
    if (!fill()) break;
  }
  // A line longer than half the buffer, or the last line without a terminator:
  // at most max_len + 1 characters are kept, the rest is passed over.
  long_line_.clear();
  bool any = false;
  char last = 0;
  std::size_t total = 0;
  for (;;) {
    if (beg_ == end_) {
      beg_ = end_ = 0;
      if (!fill()) break;
    }
    any = true;
    const char* b = buf_.data() + beg_;
    const std::size_t avail = end_ - beg_;
    const char* nl = static_cast<const char*>(std::memchr(b, '\n', avail));
    const std::size_t n = nl ? static_cast<std::size_t>(nl - b) : avail;
    if (n > 0) {
      last = b[n - 1];
      total += n;
      if (long_line_.size() <= max_len)
        long_line_.append(b, std::min(n, max_len + 1 - long_line_.size()));
    }
    beg_ += n;
    if (nl) {
      ++beg_;
      break;
    }
  }
  if (!any) return false;
  const std::size_t content = total - (total > 0 && last == '\r' ? 1 : 0);
  line = std::string_view(long_line_).substr(0, std::min(content, max_len));
  return true;
}

void download_file::refill() {
  while (end_ - beg_ < window && !eof_ && fill()) {
  }
}

rt::read_result download_file::read_list(std::span<const rt::item> items) {
  line_source src(*this);
  return rt::read_list(src, items);
}

}  // namespace rillex
