// A download file read line by line. The download walk reads hundreds of
// megabytes of short lines, so the file is read in large blocks into one
// buffer that serves every file of the walk, and lines are handed out as views
// into it. Opening and the line rules are those of a read channel of the
// runtime: the name is trimmed and its backslashes mapped, a folder does not
// open; LF and CRLF end a line, a last line without a terminator still counts,
// and a line longer than a read asks for is cut, its rest passed over.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/list_read.h"

namespace rillex {

class download_file {
 public:
  download_file();
  ~download_file();
  download_file(const download_file&) = delete;
  download_file& operator=(const download_file&) = delete;

  // Opens the file for reading (closing the one open before). False when it
  // is missing, is a folder or cannot be opened.
  bool open(std::string_view name);
  void close();

  // The next line without its terminator, cut to max_len characters; false at
  // the end of the file. The view stays valid until the next read.
  bool read_line(std::string_view& line, std::size_t max_len);
  // A free-format read of items from the next line(s), as a read channel does it.
  rt::read_result read_list(std::span<const rt::item> items);

  // The unread part of the buffer, from the start of the next line: at least
  // `window` characters, or all the rest of the file (at_eof). False at the
  // end of the file. advance(n) passes over n characters of it.
  static constexpr std::size_t window = 256;
  bool peek(const char*& p, std::size_t& avail, bool& at_eof) {
    if (end_ - beg_ < window && !eof_) refill();
    p = buf_.data() + beg_;
    avail = end_ - beg_;
    at_eof = eof_;
    return avail > 0;
  }
  void advance(std::size_t n) { beg_ += n; }

 private:
  bool fill();
  void refill();  // fills the buffer to at least `window` characters, or to the end of the file
  std::FILE* f_ = nullptr;
  std::vector<char> buf_;
  std::size_t beg_ = 0, end_ = 0;
  bool eof_ = false;
  std::string long_line_;  // a line that does not fit the buffer
};

}  // namespace rillex
