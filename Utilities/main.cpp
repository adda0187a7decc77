// The rillex program: the command line's arguments to one run of the converter
// (Rillex.h), whose status is the exit status.
#include <iostream>

#include "Rillex.h"

#ifdef _WIN32
#include <windows.h>

namespace {
// The console texts are UTF-8 (the registered-mark sign of the end banner); a
// Windows console shows them right only in the UTF-8 code page. The console's
// own code page comes back when the run ends. Output sent to a file or a pipe
// is not affected.
struct utf8_console {
  UINT previous = GetConsoleOutputCP();
  utf8_console() {
    if (previous != 0) SetConsoleOutputCP(CP_UTF8);
  }
  ~utf8_console() {
    if (previous != 0) SetConsoleOutputCP(previous);
  }
};
}  // namespace
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
  utf8_console console;
#endif
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return rillex::run(args, std::cout, std::cin);
}
