// The morning beside a listener (rillex-fetch --missing-only): only the
// stations whose file for today is not yet in the download folder are asked
// for; a file there was landed whole (by the listener, or an earlier run) and
// is kept as it is.
#pragma once

#include <cstddef>

#include "fetch_plan.h"

namespace fetch {

// Keeps in the plan only the stations whose file for today does not exist;
// returns how many did.
std::size_t keep_missing_only(fetch_plan& plan);

}  // namespace fetch
