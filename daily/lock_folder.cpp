// The folder's lock, held for the whole job: the three programs run under it.
#include <ostream>

#include "job.h"
#include "shell/folder_busy.h"

namespace daily {

bool job::lock_folder() {
  if (lock.acquire(shell::run_lock) == rt::folder_lock::outcome::busy) {
    err << "rillex-daily: " << shell::folder_busy_message("another run") << "\n";
    status = status_folder_busy;
    return false;
  }
  return true;
}

}  // namespace daily
