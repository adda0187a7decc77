// What the listener does with one message, in the stages every announced
// file goes through: check (the message read and checked against the
// watersheds and the source), fetch, verify and land (landing.h), then log
// (listen_log.h). And the rule of acknowledgement: a message is acknowledged
// once its outcome is final (landed, already there, refused, nothing to do,
// or given up after its retries), never while its file may still come.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "announcement.h"
#include "broker.h"
#include "landing.h"
#include "matching.h"
#include "transfer.h"
#include "watersheds.h"

namespace listener {

// Held in a download root while a file is checked, fetched and landed there.
inline constexpr const char* landing_lock_name = "wsc_listen.lock";

enum class outcome {
  landed,          // written in every folder that needed it
  already_landed,  // the landed file is the announced one: nothing fetched
  refused,         // the message or the file is not what it must be: never fetched or kept
  not_ours,        // a file of no watershed station
  nothing_to_do,   // a removal, link or rename: nothing changed
  retry_later,     // the source does not serve it yet (404): asked again later
  failed,          // given up: the source unreachable, a server error, a write failure
  stopped,         // a signal came during the transfer
};

// Whether a message of that outcome is acknowledged (its outcome is final).
bool acknowledged(outcome o);
// The outcome's word in the log ("landed", "refused: ...", ...): `words` says more.
std::string_view outcome_word(outcome o);

struct handled {
  outcome end = outcome::refused;
  std::string words;    // for the log, e.g. "landed" or "refused: topic mismatch"
  std::string station = "-";  // "list" for the station list, "-" when none is known
  std::string address = "-";  // "-" when none is known
  std::uint64_t bytes = 0;
  std::optional<double> seconds;  // publication to landing, when landed
  std::vector<std::string> roots;  // the download roots whose log takes its line
  bool station_list_landed = false;
};

// A message checked and read: its announcement and file, or its refusal.
struct checked_message {
  std::optional<announcement> a;
  std::optional<announced_file> f;
  std::optional<handled> settled;  // when the check already settles it
};

// The check stage. `utc_yesterday` (yyyymmdd): a dated folder older than it
// holds a file of an earlier day, refused.
checked_message check_message(const delivery& d, const std::string& source,
                              const listening_set& set, const std::string& utc_yesterday);

// The fetch, verify and land stages of a checked message's file: a
// station's file with `stations`, the station list with `list` (its larger
// bound).
handled fetch_message(const fetching& stations, const fetching& list, const checked_message& m,
                      const listening_set& set);

}  // namespace listener
