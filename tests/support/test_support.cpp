// The shared test helpers of test_support.h.
#include "test_support.h"

#include <fstream>
#include <random>
#include <stdexcept>

namespace test_support {

// Only rt::stop_signal is caught; another exception passes through to the caller. When f returns
// normally the failure is recorded without ending the test, and the caller gets an empty text.
std::string stop_message(const std::function<void()>& f) {
  try {
    f();
  } catch (const rt::stop_signal& s) {
    return s.message;
  }
  ADD_FAILURE() << "expected a stop";
  return {};
}

scratch_dir::scratch_dir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path p = fs::temp_directory_path() /
                 ("rillex-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
    std::error_code ec;
    // With an error code, a folder that already exists gives false instead of an exception. The
    // loop then draws a new name, so a folder is used only if this object made it, which matters
    // because the destructor deletes it.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

scratch_dir::~scratch_dir() {
  std::error_code ec;
  // The error code keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

std::string scratch_dir::write(const std::string& name, std::string_view contents) const {
  const fs::path p = path_ / name;
  write_bytes(p, contents);
  return p.string();
}

void in_scratch_dir::SetUp() {
  dir_ = std::make_unique<scratch_dir>();
  old_ = fs::current_path();
  fs::current_path(dir_->path());
}

void in_scratch_dir::TearDown() {
  // The order matters: open files and a current directory inside the folder can block its removal
  // on some platforms, so units are closed and the old directory restored before reset deletes it.
  io.units.close_all(false);
  fs::current_path(old_);
  dir_.reset();
}

std::string read_bytes(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string read_text(const fs::path& p) {
  std::string s = read_bytes(p), out;
  if (rt::eol == "\n") return s;
  out.reserve(s.size());
  // Only a CR directly before an LF is dropped: "a\r\r\nb" becomes "a\r\nb", and a CR at the very
  // end stays.
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out.push_back(s[i]);
  return out;
}

void write_bytes(const fs::path& p, std::string_view content) {
  // A bare file name has an empty parent path, for which there is no folder to make.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also surfaces here, since writing to an unopened stream leaves it in a failed
  // state.
  if (!f) throw std::runtime_error("cannot write " + p.string());
}

fs::path source_dir() {
  return fs::path(RILLEX_SOURCE_DIR);
}

fs::path test_file(std::string_view path) {
  return source_dir() / "tests" / path;
}

}  // namespace test_support
