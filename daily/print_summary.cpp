// The summary for the mail: the day's heading, the steps' lines, the station table.
#include <ostream>

#include "job.h"

namespace daily {

void job::print_summary() {
  out << "rillex-daily " << day_cfg << " " << today.substr(0, 4) << "-" << today.substr(4, 2) << "-"
      << today.substr(6, 2) << "\n"
      << summary.str();
  if (!station_table.str().empty()) out << "\n" << station_table.str();
  out.flush();
}

}  // namespace daily
