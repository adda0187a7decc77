// What the tests share: a console to run routines against, the message of a
// stop, scratch folders, whole-file reads and the paths of the test inputs.
// The end-to-end working directories are in workdir.h.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "EF_ParseUtilities.h"
#include "runtime/context.h"

namespace test_support {

namespace fs = std::filesystem;

// A run context with a captured console and diagnostics and an empty keyboard.
struct console {
  std::ostringstream out, diag;
  std::istringstream in;
  rt::context io{out, in};
  console() { io.diag = &diag; }
  std::string text() const { return out.str(); }
};

// The message of the stop that f ends with; a failure when it returns.
std::string stop_message(const std::function<void()>& f);

// A header line handed to a parser as the readers do: keyword lower-cased,
// with its trimmed length.
struct keyword_line {
  rt::text<128> keyword;
  int keyLen;
  explicit keyword_line(std::string_view k) : keyword(k) {
    tarnbeck::ToLowerCase(keyword.as_field());
    keyLen = static_cast<int>(keyword.len_trim());
  }
};

// A fresh folder of its own under the system's temporary folder, removed with
// all it holds when the object goes.
class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(std::string_view name) const { return path_ / name; }
  // Writes a file (folders made as needed) and returns its full name.
  std::string write(const std::string& name, std::string_view contents) const;
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string folder() const { return path_.string(); }

 private:
  fs::path path_;
};

// Runs each test in a scratch folder of its own, made the working directory,
// as the program runs in a watershed directory; io is a context for it.
class in_scratch_dir : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::ostringstream console;
  std::istringstream keyboard;
  rt::context io{console, keyboard};
  std::unique_ptr<scratch_dir> dir_;
  fs::path old_;
};

// The file's bytes.
std::string read_bytes(const fs::path& p);
// The file's text with the platform's line end (rt::eol: CRLF on Windows) read
// as LF, so that one expected file serves every platform; a line end of the
// other platform stays as it is and shows as a difference.
std::string read_text(const fs::path& p);
// Writes the bytes, making the folders as needed.
void write_bytes(const fs::path& p, std::string_view content);

// The repository's folder, and the test input or expected file tests/<path>.
fs::path source_dir();
fs::path test_file(std::string_view path);

// The texts one after the other. (Joining with + trips a false -Wrestrict
// warning of GCC 12 where a literal comes first.)
template <typename... T>
std::string cat(const T&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

}  // namespace test_support
