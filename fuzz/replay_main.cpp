// Replays saved fuzz inputs through a target with the normal compiler, so that
// every build with tests runs the corpus of every target:
//   rillex_fuzz_replay <target> <file or folder>...
// A folder stands for every file in it. An input that makes the target fail
// ends the program abnormally, as it would under the fuzzer.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_target.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <target> <file or folder>...\ntargets: %s\n", argv[0],
                 fuzz::target_names().c_str());
    return 2;
  }
  fuzz::target_fn target = fuzz::find_target(argv[1]);
  if (!target) {
    std::fprintf(stderr, "no target %s; targets: %s\n", argv[1], fuzz::target_names().c_str());
    return 2;
  }
  // Paths first, while the working directory is still the caller's.
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    fs::path p = fs::absolute(argv[i]);
    if (fs::is_directory(p)) {
      for (const auto& e : fs::directory_iterator(p))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else {
      inputs.push_back(p);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  for (const auto& p : inputs) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", p.filename().string().c_str(), bytes.size());
    target(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("replayed %zu inputs of %s\n", inputs.size(), argv[1]);
  return 0;
}
