// Differential tests against the Fortran runtime: finds gfortran, compiles a
// generated program in a private temporary folder and runs it there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace gfortran_harness {

// The gfortran compiler (/usr/bin/gfortran, else the first one on PATH), or an
// empty path when the machine has none.
std::filesystem::path find_gfortran();

// A folder of its own under the system's temporary folder, removed with all
// it holds when the object goes.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The texts one after the other. (Joining with + trips a false -Wrestrict
// warning of GCC 12 where a literal comes first.)
template <typename... T>
std::string cat(const T&... parts) {
  std::string s;
  (s.append(std::string_view(parts)), ...);
  return s;
}

void write_file(const std::filesystem::path& p, std::string_view content);
std::string read_file(const std::filesystem::path& p);

// Compiles source as prog.f90 in dir and runs it there. Returns an empty
// text on success, else what went wrong (with the compiler's or the
// program's messages).
std::string compile_and_run(const std::filesystem::path& gfortran, const temp_dir& dir,
                            std::string_view source);

}  // namespace gfortran_harness
