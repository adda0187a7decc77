// The stop signals' flag and handlers (stop_signals.h).
#include "runtime/stop_signals.h"

#include <csignal>

namespace rt {

namespace {

std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};
int depth = 0;  // stop_signals alive; handlers are the outermost's to set and put back

extern "C" void on_stop_signal(int signal) {
  // The number is stored before the flag, so whoever sees the flag set also finds the signal that
  // set it.
  stop_signal.store(signal);
  stop_requested.store(true);
}

#ifdef _WIN32
void (*previous_int)(int) = nullptr;
void (*previous_term)(int) = nullptr;
#else
struct sigaction previous_int {};
struct sigaction previous_term {};
#endif

}  // namespace

stop_signals::stop_signals() {
  if (depth++ > 0) return;
  // Cleared before the handlers go in, so that a signal arriving right after is not wiped out. A
  // nested object returns above and keeps a stop already requested.
  stop_requested = false;
  stop_signal = 0;
#ifdef _WIN32
  previous_int = std::signal(SIGINT, on_stop_signal);
  previous_term = std::signal(SIGTERM, on_stop_signal);
#else
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, &previous_int);
  sigaction(SIGTERM, &action, &previous_term);
#endif
}

stop_signals::~stop_signals() {
  // Only the last object alive puts the earlier handlers back; the flag stays as it is until the
  // next outermost object clears it.
  if (--depth > 0) return;
#ifdef _WIN32
  std::signal(SIGINT, previous_int);
  std::signal(SIGTERM, previous_term);
#else
  sigaction(SIGINT, &previous_int, nullptr);
  sigaction(SIGTERM, &previous_term, nullptr);
#endif
}

bool stop_signals::stopped() {
  return stop_requested.load();
}

const std::atomic<bool>& stop_signals::flag() {
  return stop_requested;
}

// Meaningful only once stopped() is true: before a signal the stored number is 0, which also gives
// "SIGTERM".
std::string stop_signals::name() {
  return stop_signal.load() == SIGINT ? "Ctrl-C (SIGINT)" : "SIGTERM";
}

}  // namespace rt
