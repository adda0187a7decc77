// rillex-fetch: today's downloads from the MSC Datamart (see fetch_run.h).
#include <iostream>
#include <string>
#include <vector>

#include "fetch_run.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return fetch::run(args, std::cout, std::cerr);
}
