// What every fuzz target shares: the target registry of the replay program,
// the treatment of stops, a scratch folder and a silent console.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <system_error>

#include "fuzz_target.h"

#ifndef _WIN32
#include <unistd.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace fuzz {

namespace {

std::map<std::string, target_fn, std::less<>>& registry() {
  static std::map<std::string, target_fn, std::less<>> r;
  return r;
}

// The readers create records of a thousand attributes and read buffers of
// 256 KB for every input. glibc hands blocks that large to the system and
// takes them back at once, so each input would pay for fresh pages; keeping
// them in the heap makes the targets several times faster.
#ifdef __GLIBC__
[[maybe_unused]] const bool heap_kept = [] {
  mallopt(M_MMAP_THRESHOLD, 256 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  return true;
}();
#endif

struct scratch_folder {
  std::filesystem::path path;
  scratch_folder() {
    namespace fs = std::filesystem;
    fs::path base = fs::temp_directory_path();
    std::error_code ec;
    if (fs::is_directory("/dev/shm", ec)) base = "/dev/shm";
    std::random_device rd;
    for (;;) {
      path = base / ("rillex-fuzz-" + std::to_string(rd()) + std::to_string(rd()));
      if (fs::create_directory(path, ec)) break;
    }
  }
  ~scratch_folder() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

registrar::registrar(const char* name, target_fn f) {
  registry()[name] = f;
}

target_fn find_target(std::string_view name) {
  auto it = registry().find(name);
  return it == registry().end() ? nullptr : it->second;
}

std::string target_names() {
  std::string s;
  for (const auto& [name, f] : registry()) s += (s.empty() ? "" : ", ") + name;
  return s;
}

void stopped(const rt::stop_signal& s) {
  if (s.message.rfind("Internal limit", 0) == 0) {
    std::fprintf(stderr, "FINDING: a table's index check stopped the run: %s\n", s.message.c_str());
    std::abort();
  }
}

const std::filesystem::path& scratch() {
  static scratch_folder f;
  return f.path;
}

in_scratch::in_scratch() : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(scratch());
}

in_scratch::~in_scratch() {
  std::error_code ec;
  std::filesystem::current_path(previous_, ec);
}

std::string read_file(const std::string& path) {
  std::ifstream f(scratch() / path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, std::string_view bytes) {
  std::filesystem::path p = scratch() / path;
  if (p.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
  }
  std::FILE* f = std::fopen(p.string().c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", p.string().c_str());
    std::abort();
  }
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

void remove_file(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(scratch() / path, ec);
}

std::ostream& null_out() {
  static std::ostream s(nullptr);
  return s;
}

std::istream& empty_in() {
  static std::istringstream s;
  s.clear();
  s.str("");
  return s;
}

}  // namespace fuzz
