// Fuzz targets: one per routine that reads outside input. A target is written
// once with RILLEX_FUZZ_TARGET(name) and built two ways: as a libFuzzer
// program (RILLEX_LIBFUZZER defined, one program per target), or into the
// replay program that runs the saved corpus of every target with the normal
// compiler (one program for all targets, chosen by name).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

#include "runtime/context.h"

namespace fuzz {

using target_fn = int (*)(const std::uint8_t* data, std::size_t size);

// Registers a target of the replay program.
struct registrar {
  registrar(const char* name, target_fn f);
};
// The target of that name, or nullptr.
target_fn find_target(std::string_view name);
// Names of all registered targets, comma-separated.
std::string target_names();

// The input as text.
inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// A stop of the run is a defined outcome of bad input, except the stop of a
// table's index check: that one means the code tried to reach outside a
// table, and is reported as a finding (the process aborts).
void stopped(const rt::stop_signal& s);

template <typename F>
void guarded(F&& f) {
  try {
    f();
  } catch (const rt::stop_signal& s) {
    stopped(s);
  }
}

// This process's own scratch folder (in memory where the machine has one),
// removed at exit.
const std::filesystem::path& scratch();
// While one lives, the scratch folder is the working directory (the readers
// open their files by names relative to it). The fuzzer's own paths stay
// relative to the folder it was started in, so the change lasts one input.
class in_scratch {
 public:
  in_scratch();
  ~in_scratch();
  in_scratch(const in_scratch&) = delete;
  in_scratch& operator=(const in_scratch&) = delete;

 private:
  std::filesystem::path previous_;
};
// Writes bytes to a file relative to the scratch folder.
void write_file(const std::string& path, std::string_view bytes);
// The bytes of a file relative to the scratch folder ("" when there is none).
std::string read_file(const std::string& path);
void remove_file(const std::string& path);

// A console that swallows everything, and an empty keyboard.
std::ostream& null_out();
std::istream& empty_in();

// Lines of a text, split at LF (a CR before it is kept: the readers see it).
template <typename F>
void for_each_line(std::string_view text, F&& f) {
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    f(text.substr(0, nl));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
}

}  // namespace fuzz

#define RILLEX_FUZZ_CAT2(a, b) a##b
#define RILLEX_FUZZ_CAT(a, b) RILLEX_FUZZ_CAT2(a, b)

#ifdef RILLEX_LIBFUZZER
#define RILLEX_FUZZ_TARGET(name)                                                      \
  static int fuzz_one_input(const std::uint8_t* data, std::size_t size);              \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    return fuzz_one_input(data, size);                                                \
  }                                                                                   \
  static int fuzz_one_input(const std::uint8_t* data, std::size_t size)
#else
#define RILLEX_FUZZ_TARGET(name)                                                                \
  static int fuzz_one_input(const std::uint8_t* data, std::size_t size);                        \
  static const ::fuzz::registrar RILLEX_FUZZ_CAT(fuzz_registrar_, name)(#name, fuzz_one_input); \
  static int fuzz_one_input(const std::uint8_t* data, std::size_t size)
#endif
