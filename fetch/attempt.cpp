// The attempt at one file (attempt.h).
#include "attempt.h"

#include <algorithm>
#include <thread>

#include "address.h"
#include "runtime/stop_signals.h"

namespace fetch {

using rt::stop_signals;

namespace {

// A wait that a stop cuts short.
void wait_for(std::chrono::milliseconds wait) {
  // Sleeps at most 50 ms at a time, so a stop is noticed about that soon. The added millisecond
  // makes up for the cast's rounding down, which would otherwise give sleeps of zero just before
  // the end. The steady clock keeps changes of the system time out of the wait.
  const auto until = std::chrono::steady_clock::now() + wait;
  while (!stop_signals::stopped() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
        std::chrono::milliseconds(50), std::chrono::duration_cast<std::chrono::milliseconds>(
                                           until - std::chrono::steady_clock::now()) +
                                           std::chrono::milliseconds(1)));
}

std::string size_words(std::uint64_t bytes) {
  // The shifts round down: 1.5 MB is shown as "1 MB", and anything below 1 MB in whole KB.
  if (bytes >= (std::uint64_t{1} << 20)) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes >> 10) + " KB";
}

// A redirect status without a Location does not count as a redirect; it goes on to answered(),
// which reports it as refused by the server.
bool is_redirect(const transfer_result& r) {
  return r.error == transfer_error::none &&
         (r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 ||
          r.status == 308) &&
         !r.location.empty();
}

// Works on a copy of the outcome, so the address, status and byte count of the last request stay
// in it.
attempt_outcome stopped(attempt_outcome o) {
  o.end = ending::stopped;
  o.cause = "stopped by " + stop_signals::name();
  return o;
}

}  // namespace

std::chrono::milliseconds retry_after(const std::string& header, std::chrono::milliseconds fallback,
                                      std::chrono::seconds longest) {
  // The header's other form, an HTTP date, fails the digit test and gets the fallback. Six digits
  // keep the number well within a long for stol. With a longest wait of 60 s, "120" gives 60 s and
  // "5" gives 5 s; the fallback itself is not bounded.
  if (header.empty() ||
      !std::all_of(header.begin(), header.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      header.size() > 6)
    return fallback;
  return std::min<std::chrono::milliseconds>(std::chrono::seconds(std::stol(header)), longest);
}

// One request and the redirects it leads to. False with o.cause set when a
// redirect is refused or the file cannot be made.
bool fetcher::request(transfer_session& session, const std::string& address, download_file& file,
                      transfer_result& r, attempt_outcome& o) {
  std::string url = address;
  // Hops 0 to 5 make at most six requests: the first address and five redirects. A sixth redirect
  // ends at the hop == 5 test, after its target has been checked.
  for (int hop = 0;; ++hop) {
    o.url = url;
    // The file is begun anew for each hop, so what a redirecting answer brought is not carried on
    // as part of the next one.
    if (!file.begin()) {
      o.cause = file.error();
      return false;
    }
    r = session.get(url, [&](std::string_view piece) { return file.take(piece); });
    o.status = r.status;
    o.bytes = r.bytes;
    if (!is_redirect(r)) return true;
    const std::string next = resolve(url, r.location);
    if (std::string refusal = refused_redirect(url, next); !refusal.empty()) {
      o.cause = refusal;
      return false;
    }
    if (hop == 5) {
      o.cause = "too many redirects (the last to " + next + ")";
      return false;
    }
    url = next;
  }
}

// An answer that came whole: the file kept, or what became of it. Nothing
// when the answer is a fault to retry.
std::optional<ending> fetcher::answered(const transfer_result& r, download_file& file,
                                        attempt_outcome& o, fault& f) {
  // Only 200 keeps the file; other 2xx answers end as refused by the server. The file can still
  // fail at keep(): its own error is named first, and without one the refusal of its content.
  if (r.status == 200) {
    if (file.keep()) return ending::fetched;
    o.cause = file.error().empty() ? "refused: " + file.refusal() : file.error();
    return ending::failed;
  }
  // No cause is set for a missing file: first_of() takes this ending as the sign to ask the next
  // address.
  if (r.status == 404 || r.status == 410) return ending::missing;
  if (r.status >= 500 || r.status == 429) {
    // These words reach the outcome only when get() has no retry left, which is why they already
    // say "after retries".
    f = {true, (r.status == 429 ? "too many requests after retries (HTTP "
                                : "server error after retries (HTTP ") +
                   std::to_string(r.status) + ")"};
    return std::nullopt;
  }
  o.cause = "refused by the server (HTTP " + std::to_string(r.status) + ")";
  return ending::failed;
}

// A transfer that did not end with a whole answer: what became of it, or
// nothing when it is a fault to retry.
std::optional<ending> fetcher::broken(const transfer_result& r, download_file& file,
                                      attempt_outcome& o, fault& f) {
  // Connection faults, silence, slowness and cut transfers return nothing, so get() tries them
  // again. A refused body, a bad certificate, a size over its bound and a passed deadline end the
  // attempt at once.
  switch (r.error) {
    case transfer_error::sink_refused:
      o.cause = file.error().empty() ? "refused: " + file.refusal() : file.error();
      return ending::failed;
    case transfer_error::cannot_connect:
    case transfer_error::timed_out:
      f = {true, "cannot connect after retries: " + r.message};
      return std::nullopt;
    case transfer_error::no_answer:
      f = {true, "no answer (connected, and nothing came for " +
                     std::to_string(options.answer_timeout_s) + " s)"};
      return std::nullopt;
    case transfer_error::too_slow:
      f = {true, "too slow after retries (below 1 KB/s for " +
                     std::to_string(timing.low_speed_time_s) + " s)"};
      return std::nullopt;
    case transfer_error::cut_short:
      f = {true, "cut short after retries (" + std::to_string(r.bytes) + " bytes came)"};
      return std::nullopt;
    case transfer_error::certificate:
      o.cause = "certificate refused: " + r.message;
      return ending::certificate;
    case transfer_error::headers_too_large:
      o.cause = "headers too large (over " + size_words(options.max_header_bytes) + ")";
      return ending::failed;
    case transfer_error::body_too_large:
      o.cause = "body too large (over " + size_words(options.max_body_bytes) + ")";
      return ending::failed;
    case transfer_error::deadline:
      o.cause = "too slow: not whole after " + std::to_string(options.deadline_s) + " s";
      return ending::failed;
    case transfer_error::stopped:
      o.cause = "stopped by " + stop_signals::name();
      return ending::stopped;
    default:
      o.cause = "transfer failed: " + r.message;
      return ending::failed;
  }
}

attempt_outcome fetcher::get(transfer_session& session, const std::string& address,
                             download_file& file, int retries) {
  // One outcome serves all the tries. Its ending stays at the default, failed, until a return sets
  // it, so when request() gives up, the caller gets failed with the cause set there.
  attempt_outcome o;
  for (int attempt = 0;; ++attempt) {
    transfer_result r;
    if (!request(session, address, file, r, o)) return o;
    fault f;
    std::optional<ending> end =
        r.error == transfer_error::none ? answered(r, file, o, f) : broken(r, file, o, f);
    if (end) {
      o.end = *end;
      return o;
    }
    // The partial file is dropped before the wait, and also when no further try follows.
    file.discard();
    const bool connect_fault = r.error == transfer_error::cannot_connect ||
                               r.error == transfer_error::timed_out ||
                               r.error == transfer_error::no_answer;
    // With retries at 3, tries 0 to 3 run, four in all, and the fault of try 3 is the one
    // reported.
    if (attempt >= retries || stop_signals::stopped()) {
      o.end = connect_fault ? ending::cannot_connect : ending::failed;
      o.no_answer = r.error == transfer_error::no_answer;
      o.cause = f.words;
      // Comes last so that a stop overrides the ending and the cause of the network fault.
      if (stop_signals::stopped()) o = stopped(o);
      return o;
    }
    // Here attempt is below retries, so retry_waits must hold at least as many waits as the caller
    // allows retries.
    auto wait = timing.retry_waits[static_cast<std::size_t>(attempt)];
    if (!r.retry_after.empty()) wait = retry_after(r.retry_after, wait, timing.longest_retry_after);
    wait_for(wait);
  }
}

attempt_outcome fetcher::first_of(transfer_session& session,
                                  const std::vector<std::string>& addresses, download_file& file,
                                  int retries) {
  attempt_outcome o;
  for (const std::string& a : addresses) {
    o = get(session, a, file, retries);
    // Only a missing file leads to the next address. A network fault or a refusal ends the search,
    // even if a later address might have the file. With no addresses at all the result is the
    // default: failed, without a cause.
    if (o.end != ending::missing) return o;
  }
  return o;
}

}  // namespace fetch
