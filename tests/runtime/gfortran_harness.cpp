// Finding gfortran and running a generated Fortran program, for the
// differential tests of the runtime.
#include "gfortran_harness.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace gfortran_harness {

fs::path find_gfortran() {
#ifdef _WIN32
  const char* exe = "gfortran.exe";
  const char sep = ';';
#else
  const char* exe = "gfortran";
  const char sep = ':';
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path count as "not found" instead of
  // throwing.
  if (fs::is_regular_file("/usr/bin/gfortran", ec)) return "/usr/bin/gfortran";
#endif
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string_view rest(path);
  while (!rest.empty()) {
    std::size_t k = rest.find(sep);
    std::string_view dir = rest.substr(0, k);
    // The last entry has no separator after it and needs its own case: npos + 1 wraps to 0, so
    // substr would give back the whole rest and the loop would never end.
    rest = k == std::string_view::npos ? std::string_view() : rest.substr(k + 1);
    // An empty entry, as between the colons of "/a::/b", is skipped, not taken as the current
    // folder.
    if (dir.empty()) continue;
    fs::path p = fs::path(dir) / exe;
    std::error_code e;
    if (fs::is_regular_file(p, e)) return p;
  }
  return {};
}

namespace {
std::string quoted(const fs::path& p) {
  return cat("\"", p.string(), "\"");
}
}  // namespace

std::string compile_and_run(const fs::path& gfortran, const temp_dir& dir,
                            std::string_view source) {
  test_support::write_bytes(dir / "prog.f90", source);
  const fs::path exe = dir / "prog";
  // Generated statements can outgrow the 132 columns of free-form source, hence the line length
  // option. 2>&1 must follow the redirection to send the messages to the log too.
  std::string cmd = cat(quoted(gfortran), " -O0 -ffree-line-length-none -o ", quoted(exe), " ",
                        quoted(dir / "prog.f90"), " > ", quoted(dir / "compile.log"), " 2>&1");
  if (std::system(cmd.c_str()) != 0)
    return cat("gfortran failed:\n", test_support::read_bytes(dir / "compile.log"));
  // The program opens its data files by bare name, so it must start inside dir.
  cmd =
      cat("cd ", quoted(dir.path()), " && ", quoted(exe), " > ", quoted(dir / "run.log"), " 2>&1");
  if (std::system(cmd.c_str()) != 0)
    return cat("the Fortran program failed:\n", test_support::read_bytes(dir / "run.log"));
  return {};
}

}  // namespace gfortran_harness
