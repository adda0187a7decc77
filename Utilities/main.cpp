#include <iostream>

#include "Rillex.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return rillex::run(args, std::cout, std::cin);
}
