// rillex-daily: one watershed's day (see daily_run.h).
#include <iostream>
#include <string>
#include <vector>

#include "daily_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return daily::run(args, std::cout, std::cerr);
}
