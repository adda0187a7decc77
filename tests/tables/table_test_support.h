// Helpers of the table tests: a scratch working directory per test, a run
// context with a captured console and a fixed clock, whole-file reads.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "runtime/context.h"

namespace tables_test {

namespace fs = std::filesystem;

// The file's text with the platform's line end (rt::eol: CRLF on Windows) read
// as LF, so that one golden file serves every platform; a line end of the
// other platform stays as it is and shows as a difference.
inline std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str(), out;
  if (rt::eol == "\n") return s;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

inline fs::path fixture(const std::string& name) {
  return fs::path(RILLEX_SOURCE_DIR) / "tests" / "tables" / "fixtures" / name;
}

// Runs each test in an empty directory of its own, made the working
// directory, as the program runs in a watershed directory.
class in_scratch_dir : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ =
        fs::temp_directory_path() / ("rillex_tables_" + std::string(info->test_suite_name()) + "_" +
                                     info->name() + "_" + std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    io.units.close_all(false);
    fs::current_path(old_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  std::ostringstream console;
  std::istringstream keyboard;
  rt::context io{console, keyboard};
  fs::path dir_, old_;
};

}  // namespace tables_test
