// The stations whose file for today is missing (missing_only.h).
#include "missing_only.h"

#include <algorithm>

#include "runtime/channels.h"

namespace fetch {

std::size_t keep_missing_only(fetch_plan& plan) {
  const std::size_t all = plan.stations.size();
  plan.stations.erase(std::remove_if(plan.stations.begin(), plan.stations.end(),
                                     [](const planned_station& s) { return rt::file_exists(s.file); }),
                      plan.stations.end());
  return all - plan.stations.size();
}

}  // namespace fetch
