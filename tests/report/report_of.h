// A run of rillex-report in-process: its status and what it wrote to its
// standard output and error.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "report_run.h"

namespace test_support {

struct report_result {
  int status;
  std::string out, err;
};

inline report_result report_of(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  const int status = report::run(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace test_support
