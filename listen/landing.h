// The stages of an announced file after its check: the landed copies looked
// at (a file whose checksum equals the announced one is not fetched again),
// the file fetched from the source by the morning fetch's attempt (its
// transfers, redirects, retries and body checks) into a temporary beside its
// first target, verified against the announced checksum and size, and landed
// atomically under every target name that needs it (one file per distinct
// name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "announcement.h"
#include "fetch_run.h"
#include "matching.h"
#include "transfer.h"
#include "watersheds.h"

namespace listener {

enum class landing_end {
  landed,     // written under every target that needed it
  refused,    // the body or its checksum or size is not the announced file's
  not_found,  // 404 or 410: the source does not serve it yet
  failed,     // the source could not be reached, or the file could not be written
  stopped,    // a signal came during the transfer
};

struct landing {
  landing_end end = landing_end::failed;
  std::string words;  // what happened, for the log
  std::uint64_t bytes = 0;
  std::vector<std::string> written;  // the targets written
};

// What the fetch stage works with: the session kept from one file to the
// next, the morning fetch's waits and bounds, and the transfers' options.
struct fetching {
  fetch::transfer_session& session;
  const fetch::fetch_timing& timing;
  const fetch::transfer_options& options;
};

// The targets of a file whose landed copy is not the announced one (all of
// them when the announcement carries no checksum).
std::vector<landing_target> targets_needing(const std::vector<landing_target>& targets,
                                            const announcement& a);

// The file fetched, verified and landed under `targets` (at least one).
landing fetch_and_land(const fetching& with, const announced_file& f, const announcement& a,
                       const std::vector<landing_target>& targets);

}  // namespace listener
