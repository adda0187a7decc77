// The station list a run asks for first: the Datamart's, which gives each
// station's province and is kept beside the dated folders as it arrives
// (only the run's stations are held), or else the copy kept from an earlier
// day. The run's step (fetch_run.cpp) logs and tells what came of it.
#pragma once

#include <string>

#include "attempt.h"
#include "datamart.h"
#include "dates.h"
#include "fetch_plan.h"
#include "transfer.h"

namespace fetch {

struct list_fetch {
  attempt_outcome asked;  // how asking the Datamart ended
  // The provinces of the plan's stations: the Datamart's list when fetched;
  // else, unless the certificate was refused or the run stopped, the copy
  // kept (valid false when there is none that reads).
  station_list list;
  std::string kept;  // the copy's name, in the plan's download root
};

// Asks `source` for the list (today/, then the dated trees of `days`) with
// `options` but a body of at most timing.max_list_bytes, tried `retries`
// more times on a fault.
list_fetch fetch_station_list(const fetch_plan& plan, const std::string& source,
                              const utc_days& days, transfer_options options,
                              const fetch_timing& timing, int retries);

}  // namespace fetch
