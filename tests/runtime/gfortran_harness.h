// Differential tests against the Fortran runtime: finds gfortran, compiles a
// generated program in a private temporary folder and runs it there.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "test_support.h"

namespace gfortran_harness {

// The gfortran compiler (/usr/bin/gfortran, else the first one on PATH), or an
// empty path when the machine has none.
std::filesystem::path find_gfortran();

using test_support::cat;
using temp_dir = test_support::scratch_dir;

// Compiles source as prog.f90 in dir and runs it there. Returns an empty
// text on success, else what went wrong (with the compiler's or the
// program's messages).
std::string compile_and_run(const std::filesystem::path& gfortran, const temp_dir& dir,
                            std::string_view source);

}  // namespace gfortran_harness
