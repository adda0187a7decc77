// Today's downloads, through rillex-fetch's own run under the job's lock.
#include <ostream>
#include <sstream>

#include "fetch_run.h"
#include "job.h"
#include "runtime/stop_signals.h"

namespace daily {

void job::fetch_today() {
  if (cl.no_fetch) {
    summary << "nothing fetched (--no-fetch): converted from what lies on disk\n";
    return;
  }
  std::vector<std::string> args{day_cfg};
  args.insert(args.end(), cl.fetch_options.begin(), cl.fetch_options.end());
  std::ostringstream said;
  const int s = fetch::run(args, said, err, clock, timing, rt::folder_locking::held_by_caller);
  summary << said.str();
  if (s == fetch::status_all) return;
  if (s == fetch::status_some || s == fetch::status_none) {
    fail(s == fetch::status_some ? status_some : status_none);
    return;
  }
  // The command line, the configuration, or a stop: nothing more is done.
  if (s == fetch::status_stopped) {
    summary << "stopped by " << rt::stop_signals::name() << " while fetching; nothing converted\n";
    status = status_stopped;
  } else {
    summary << "rillex-fetch ended with status " << s << " (see its message); nothing converted\n";
    fail(s);
  }
  halted = true;
}

}  // namespace daily
