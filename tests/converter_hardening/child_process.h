// Runs the built converter as a child process under the conditions the
// hardening tests put it in: a file-size limit (a disk that fills), another
// user (a file it may not read), a kill at a given moment. Reports its exit,
// its console and its peak memory. POSIX only.
#pragma once

#ifndef _WIN32

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace hardening {

namespace fs = std::filesystem;

struct child_options {
  long file_size_limit = -1;    // bytes (RLIMIT_FSIZE, as ulimit -f sets it); -1: none
  bool ignore_sigxfsz = false;  // a write past the limit then fails (EFBIG) as on a full disk
  bool as_nobody = false;       // run as user and group 65534 (when started as root)
  std::chrono::microseconds kill_after{-1};  // SIGKILL after this long; -1: never
  // Measure the converter's own peak memory (its VmHWM just before it ends,
  // read while it is held there by ptrace). The rusage figure of a forked
  // child also counts the test program's memory copied before the exec.
  bool measure_memory = false;
};

struct child_result {
  bool exited = false;  // ended by itself (status valid); otherwise killed by signal
  int status = -1;
  int signal = 0;
  long max_rss_kb = 0;  // peak resident memory of the converter (measure_memory), else -1
  std::string console;  // standard output and error
  double seconds = 0;
};

// Runs the converter (RILLEX_BINARY) in cwd with args and an empty standard input.
child_result run_converter(const fs::path& cwd, const std::vector<std::string>& args,
                           const child_options& o = {});

}  // namespace hardening

#endif
