// Numbered file channels. Files are addressed by unit numbers; opening a unit
// that is open closes its previous file first. Names are kept as written
// (backslashes and all) for messages and mapped to the platform's separator
// only when the file system is asked.
//
// Text is read line by line: LF and CRLF both end a line, and a last line
// without a terminator still counts. A line longer than the length a read asks
// for is cut, and the rest of it is passed over without being held in memory.
// Lines are written with the platform's terminator.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/list_read.h"

namespace rt {

#ifdef _WIN32
inline constexpr std::string_view eol = "\r\n";
#else
inline constexpr std::string_view eol = "\n";
#endif

// The longest record a free-format read takes from a file; longer lines are cut.
inline constexpr std::size_t max_record = 1 << 20;

// The name as the file system wants it: backslashes become the platform's separator.
std::string native_path(std::string_view name);
// True when anything (file or folder) of that name exists.
bool file_exists(std::string_view name);
// This process's id, for names no other run shares.
long process_id();
// Waits until what was written to f (already flushed) is on the disk.
bool sync_file(std::FILE* f);
// Sends length characters of f from offset from (already flushed) on their way
// to the disk without waiting, so that a later sync_file waits only for the
// rest. Only a hint: where the system has no such call, it does nothing.
void start_write_back(std::FILE* f, std::size_t from, std::size_t length);

// A buffer for files read whole. It grows in steps of 256 K characters and is
// neither cleared nor copied when it grows: the pages of memory it takes are
// touched only by the files read into it, once, however many files it holds
// in turn.
class file_buffer {
 public:
  char* data() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }
  // At least n characters of room; keep = false lets what it held go.
  void make_room(std::size_t n, bool keep);

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// Reads the whole of an existing file as a read channel would, into buffer
// (never growing it beyond max_size characters and one more): its size, or -1
// when the file cannot be opened or read, or is longer than max_size, which is
// known before anything is read where the system lists the file's size. Safe
// to call from any thread.
long long read_whole_file(std::string_view name, file_buffer& buffer, std::size_t max_size);

enum class open_mode {
  read,     // an existing file, read sequentially
  replace,  // create, or replace the contents of an existing file
  append,   // create if absent, write after its last line (ending that line first if need be)
  // Like replace, but the lines go to a temporary file in the same folder that
  // takes the name only when the file is closed and kept; a run that ends on
  // the way leaves the earlier file as it was.
  replace_safely,
  // Like replace, but an earlier file's contents are cleared on a thread of
  // their own while the first lines are made (clearing a large file waits on
  // the file system): the lines go out once it is done.
  replace_clearing_meanwhile,
};

// Files that users edit by hand may begin with a UTF-8 byte-order mark (some
// Windows editors write one); such a file is read as if the mark were not there.
enum class byte_order_mark { keep, pass_over };

class channel {
 public:
  channel(std::string name, open_mode mode, byte_order_mark bom = byte_order_mark::keep)
      : name_(std::move(name)), mode_(mode), bom_(bom) {}
  ~channel();
  channel(const channel&) = delete;
  channel& operator=(const channel&) = delete;

  bool open();
  // Opens a read channel over contents already read (kept by the caller until
  // the channel is closed) instead of the file.
  void open_contents(std::string_view contents);
  // Reads the next line, cut to max_len characters. False at the end of the file.
  // The view stays valid until the next read on this channel.
  bool read_line(std::string_view& line, std::size_t max_len = max_record);
  // Whether the line read last was longer than the read asked for (and was cut).
  bool line_cut() const { return line_cut_; }
  // The unread part of the read buffer, from the start of the next line: at
  // least `window` characters, or all the rest of the file (at_eof). False at
  // the end of the file. A reader that takes a line where it lies passes over
  // it, terminator included, with advance_line(n).
  static constexpr std::size_t window = 256;
  bool peek(const char*& p, std::size_t& avail, bool& at_eof) {
    if (end_ - beg_ < window && !eof_) refill();
    p = data_ + beg_;
    avail = end_ - beg_;
    at_eof = eof_;
    return avail > 0;
  }
  void advance_line(std::size_t n) { advance_lines(n, 1); }
  // Passes over n characters that hold the given number of whole lines.
  void advance_lines(std::size_t n, long lines) {
    beg_ += n;
    line_no_ += lines;
  }
  // Free-format read of items from the next record(s).
  read_result read_list(std::span<const item> items);
  template <typename... T>
  read_result read_items(T&&... v) {
    const item items[] = {as_item(v)...};
    return read_list(std::span<const item>(items, sizeof...(T)));
  }
  // Appends one line and the terminator. False once a write has failed.
  bool write_line(std::string_view line);
  // Appends whole lines that end with the terminator (eol) already.
  bool write_lines(std::string_view lines);
  // Back to the first line of a file being read; a file being written is only flushed.
  void rewind();
  // Closes the file; keep = false deletes it (for replace_safely: abandons it).
  bool close(bool keep = true);

  const std::string& name() const { return name_; }
  // Number of the line read last (1 for the first line).
  long line_number() const { return line_no_; }
  bool failed() const { return failed_; }
  bool replacing_safely() const { return mode_ == open_mode::replace_safely; }

 private:
  bool fill();
  void refill();  // fills the buffer to at least `window` characters, or to the end of the file
  void pass_over_bom();  // at the start of the file, when the channel is asked to
  bool flush();
  bool cleared();  // waits for the clearing of the earlier contents
  bool append(std::string_view text, std::string_view end);  // to the write buffer
  std::string name_;
  open_mode mode_;
  byte_order_mark bom_;
  std::string path_;  // the file actually written (temporary for replace_safely)
  std::FILE* f_ = nullptr;
  std::unique_ptr<char[]> buf_;  // read buffer, not cleared: only what is read is looked at
  const char* data_ = nullptr;   // what is read: the read buffer, or contents given
  bool given_ = false;           // reading contents given to open_contents()
  std::size_t cap_ = 0, beg_ = 0, end_ = 0;
  bool eof_ = false;
  std::string line_;
  std::string out_;
  std::size_t written_ = 0, queued_ = 0;  // characters written; sent on to the disk
  long line_no_ = 0;
  bool failed_ = false;
  bool line_cut_ = false;
  bool eol_first_ = false;  // appending to a file whose last line has no terminator
  std::thread clearing_;    // replace_clearing_meanwhile: clears the earlier contents
  bool clearing_failed_ = false;
};

class channels {
 public:
  channels() = default;
  ~channels() { close_all(); }
  channels(const channels&) = delete;
  channels& operator=(const channels&) = delete;

  // Opens name on unit (closing what the unit held). Returns the channel, or
  // nullptr when the file cannot be opened.
  channel* open(int unit, std::string_view name, open_mode mode,
                byte_order_mark bom = byte_order_mark::keep);
  // Opens name on unit for reading over its contents, read already (see
  // read_whole_file); the contents must stay until the unit is closed.
  channel* open_contents(int unit, std::string_view name, std::string_view contents);
  // The channel of an open unit, or nullptr.
  channel* get(int unit);
  // Takes the channel of an open unit out of the units (nullptr when the unit
  // is not open), for the caller to close in its own time.
  std::unique_ptr<channel> release(int unit);
  bool close(int unit, bool keep = true);
  // Closes every unit, keeping the files; files being replaced safely are
  // completed when keep is true and abandoned (the earlier file stays) otherwise.
  void close_all(bool keep = true);

 private:
  std::map<int, std::unique_ptr<channel>> units_;
};

}  // namespace rt
