// rillex-report: the report of a streamflow table (see report_run.h).
#include <iostream>
#include <string>
#include <vector>

#include "report_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return report::run(args, std::cout, std::cerr);
}
