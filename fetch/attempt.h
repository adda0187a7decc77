// The attempt at one file: the addresses asked in turn, redirects followed
// (at most five, never from https to http nor to another scheme), and network
// faults, 5xx and 429 retried after growing waits or the server's Retry-After.
// This is the one place of the retry rule.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "download_file.h"
#include "fetch_run.h"
#include "transfer.h"

namespace fetch {

// How one address ended, after redirects and retries.
enum class ending {
  fetched,
  missing,         // 404 (or 410)
  cannot_connect,  // no connection (or no answer) after the retries
  certificate,     // the server's certificate was refused
  stopped,         // a signal stopped the run
  failed,          // anything else: `cause` says what
};

struct attempt_outcome {
  ending end = ending::failed;
  std::string cause;  // for failed and cannot_connect
  std::string url;    // the last address asked
  int status = 0;
  std::uint64_t bytes = 0;
  bool no_answer = false;  // cannot_connect: connections were taken, nothing came
};

// The wait before the next try from a Retry-After header: its seconds (at
// most `longest`) when it is a number of seconds of up to six digits, else
// `fallback`.
std::chrono::milliseconds retry_after(const std::string& header, std::chrono::milliseconds fallback,
                                      std::chrono::seconds longest);

// What a retry would be for, when the fault is one to try again.
struct fault {
  bool retry = false;
  std::string words;  // the cause after the retries
};

// Asks for files with the run's waits and bounds. `retries` is the number of
// tries after the first (each waits timing.retry_waits[try]); a stop signal
// cuts waits short and ends the attempt.
struct fetcher {
  const fetch_timing& timing;
  const transfer_options& options;

  // One address: redirects followed, faults retried.
  attempt_outcome get(transfer_session& session, const std::string& address, download_file& file,
                      int retries);
  // The first address that has the file (not missing), in order.
  attempt_outcome first_of(transfer_session& session, const std::vector<std::string>& addresses,
                           download_file& file, int retries);

 private:
  bool request(transfer_session& session, const std::string& address, download_file& file,
               transfer_result& r, attempt_outcome& o);
  std::optional<ending> answered(const transfer_result& r, download_file& file, attempt_outcome& o,
                                 fault& f);
  std::optional<ending> broken(const transfer_result& r, download_file& file, attempt_outcome& o,
                               fault& f);
};

}  // namespace fetch
