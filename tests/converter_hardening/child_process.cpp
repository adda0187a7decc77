// The converter run as a child process under a file-size limit, as another
// user or killed after a delay (child_process.h).
#ifndef _WIN32

#include "child_process.h"

#include "test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <thread>

namespace hardening {

child_result run_converter(const fs::path& cwd, const std::vector<std::string>& args,
                           const child_options& o) {
  const std::string binary = RILLEX_BINARY;
  char out_template[] = "/tmp/rillex-child-XXXXXX";
  const int out_fd = mkstemp(out_template);
  std::vector<std::string> argv_s{binary};
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& s : argv_s) argv.push_back(s.data());
  argv.push_back(nullptr);
  const std::string dir = cwd.string();
  // A traced program cannot be checked for leaks at its end (the leak checker
  // needs ptrace itself): in a sanitizer build the check is left out there.
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("ASAN_OPTIONS=", 0) != 0) env_s.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  std::string asan_options = asan ? asan : "";
  if (o.measure_memory)
    asan_options += (asan_options.empty() ? "" : ":") + std::string("detect_leaks=0");
  if (!asan_options.empty()) env_s.push_back("ASAN_OPTIONS=" + asan_options);
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: only async-signal-safe calls from here to exec.
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_fd, 1);
    dup2(out_fd, 2);
    if (o.ignore_sigxfsz) signal(SIGXFSZ, SIG_IGN);
    if (o.file_size_limit >= 0) {
      rlimit r{static_cast<rlim_t>(o.file_size_limit), static_cast<rlim_t>(o.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &r);
    }
    if (o.as_nobody) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    if (o.measure_memory && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(124);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (o.kill_after.count() >= 0) {
    std::this_thread::sleep_for(o.kill_after);
    kill(pid, SIGKILL);
  }
  int st = 0;
  child_result r;
  r.max_rss_kb = -1;
  if (o.measure_memory) {
    // Stopped at the exec; from there on, held once more just before it ends.
    waitpid(pid, &st, 0);
    if (WIFSTOPPED(st)) {
      // Further execs (a sanitizer runtime may re-exec the program) stop as
      // events too, so that no stray SIGTRAP reaches it.
      ptrace(PTRACE_SETOPTIONS, pid, nullptr,
             reinterpret_cast<void*>(static_cast<long>(PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC)));
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);
      for (;;) {
        waitpid(pid, &st, 0);
        if (!WIFSTOPPED(st)) break;
        int deliver = 0;
        if ((st >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
          std::ifstream status("/proc/" + std::to_string(pid) + "/status");
          std::string line;
          while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) r.max_rss_kb = std::stol(line.substr(6));
        } else if ((st >> 16) == 0) {
          deliver = WSTOPSIG(st);
        }
        ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(deliver)));
      }
    }
  } else {
    waitpid(pid, &st, 0);
  }
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  r.exited = WIFEXITED(st);
  r.status = r.exited ? WEXITSTATUS(st) : -1;
  r.signal = WIFSIGNALED(st) ? WTERMSIG(st) : 0;
  close(out_fd);
  r.console = test_support::read_bytes(out_template);
  std::remove(out_template);
  return r;
}

}  // namespace hardening

#endif
