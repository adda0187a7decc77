// A small file's bytes, read whole (job.h).
#include "job.h"
#include "runtime/whole_file.h"

namespace daily {

std::string contents_of(const std::string& name, bool& ok) {
  rt::file_buffer buffer;
  const long long n = rt::read_whole_file(name, buffer, std::size_t{1} << 20);
  ok = n >= 0;
  return ok ? std::string(buffer.data(), static_cast<std::size_t>(n)) : std::string();
}

}  // namespace daily
