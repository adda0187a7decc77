// The converter's console of the job, replaced by every job: rillex_console.txt.
#include <ostream>

#include "job.h"
#include "runtime/channels.h"

namespace daily {

void job::open_console() {
  console.open(rt::native_path(console_file), std::ios::binary | std::ios::trunc);
  if (!console)
    err << "rillex-daily: cannot write " << console_file << "; the converter's output is lost\n";
}

}  // namespace daily
