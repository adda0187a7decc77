// End-to-end test support: a temporary watershed working directory built from
// texts, a run of the converter in it (in-process with a fixed clock, or the
// real binary), and golden-file comparison of everything the run wrote.
//
// A case lives in tests/converter/cases/<case>/: README.md says what it shows,
// input/ holds the tree the run starts from (its working directory is
// input/basins/run/) and expected/ the console and every output file the run
// must write. Runs of four or more equal lines are stored as one
// "@@repeat N@@" line followed by the line, so the all-missing forecast tables
// stay small. Set RILLEX_UPDATE_GOLDEN=1 to write the expected files afresh
// from the current behaviour (then read the diff!).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/context.h"

namespace e2e {

namespace fs = std::filesystem;

struct run_result {
  int status = 0;
  std::string console;
};

// A clock reading for tests.
rt::clock_reading at(int year, int month, int day, int hour = 10, int minute = 30, int second = 0,
                     int millis = 0);

class workdir {
 public:
  // A fresh temporary tree. The working directory is <root>/basins/run, so that
  // "..\..\" in the configuration names <root>.
  workdir();
  ~workdir();
  workdir(const workdir&) = delete;
  workdir& operator=(const workdir&) = delete;

  const fs::path& root() const { return root_; }
  const fs::path& work() const { return work_; }

  // Writes a file relative to the working directory (path with / or \).
  void file(const std::string& path, const std::string& content);
  // Copies the input tree of tests/converter/cases/<name>/ into the tree.
  void load_case(const std::string& name);
  bool exists(const std::string& path) const;
  // The file's text with the platform's line terminator (rt::eol) shown as "\n".
  std::string read(const std::string& path) const;
  void remove(const std::string& path);

  // Runs the converter in-process in the working directory.
  run_result run(const std::vector<std::string>& args, rt::clock_reading clock,
                 const std::string& input = "");
  // Runs the built binary in the working directory (through a shell command
  // prefix such as a faketime call). Its console lines must end with the
  // platform's terminator; they are shown with "\n" like those of run().
  run_result run_binary(const std::string& args, const std::string& prefix = "",
                        const std::string& input = "");

  // Value of data row r (1-based), column c (1-based) of a written table.
  float value(const std::string& table, int r, int c) const;
  // Number of data lines of a written table.
  int data_lines(const std::string& table) const;

  // Compares the run's console and every output file with the expected files
  // of the case; masked: the build date line of the banners. Output lines must end
  // with the platform's terminator (CRLF on Windows, LF elsewhere); any other
  // line end shows as a difference.
  void expect_golden(const std::string& case_name, const run_result& r,
                     const std::vector<std::string>& outputs) const;

 private:
  fs::path root_, work_;
};

// The standard outputs of a run writing strfw\<name>.
std::vector<std::string> all_outputs(const std::string& main_table);

// Works in another folder for as long as it lives (in-process runs of the
// programs that work in the current directory).
struct cwd_guard {
  fs::path old = fs::current_path();
  explicit cwd_guard(const fs::path& p) { fs::current_path(p); }
  ~cwd_guard() { fs::current_path(old); }
  cwd_guard(const cwd_guard&) = delete;
  cwd_guard& operator=(const cwd_guard&) = delete;
};

}  // namespace e2e
