// Shared pieces of the format-library tests: a console to run routines
// against, catching stops, and a scratch folder for table files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "EF_ParseUtilities.h"
#include "runtime/context.h"

namespace format_test {

struct console {
  std::ostringstream out, diag;
  std::istringstream in;
  rt::context io{out, in};
  console() { io.diag = &diag; }
  std::string text() const { return out.str(); }
};

// The message of the stop that f ends with; a failure when it returns.
inline std::string stop_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::stop_signal& s) {
    return s.message;
  }
  ADD_FAILURE() << "expected a stop";
  return {};
}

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

// A fresh folder under the system's temporary folder, removed afterwards.
class scratch_dir {
 public:
  scratch_dir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    path_ = std::filesystem::temp_directory_path() /
            ("rillex_format_" + std::string(info->test_suite_name()) + "_" + info->name());
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~scratch_dir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Writes a file and returns its full name.
  std::string write(const std::string& name, std::string_view contents) const {
    const auto p = path_ / name;
    std::ofstream(p, std::ios::binary) << contents;
    return p.string();
  }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  std::string folder() const { return path_.string(); }

 private:
  std::filesystem::path path_;
};

inline std::string fixture(const std::string& name) {
  return std::string(RILLEX_SOURCE_DIR) + "/tests/format/fixtures/" + name;
}

}  // namespace format_test
