// The listener at work (serving.h).
#include "serving.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <ostream>
#include <thread>

#include "calendar.h"
#include "fetch_log.h"
#include "runtime/stop_signals.h"

namespace listener {

using rt::stop_signals;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// One loop does the listener's work: it follows the watersheds, connects when there is no
// connection, takes one delivery, handles it and then retries the files that are due. A transfer
// runs on a second thread while the loop's thread waits for it and reads the connection. A message
// is acknowledged only in finish(), after its log line is written. Delivery tags belong to the
// connection they came on, so lost() drops the deliveries not yet handled and connect() drops the
// waiting ones before new ones are taken.
std::string utc_date(int days) {
  using namespace std::chrono;
  return tarnbeck::date_text(floor<std::chrono::days>(system_clock::now()) + std::chrono::days(days));
}

serving::serving(command_line cl, broker_address broker, std::string queue, listening_set set,
                 std::ostream& err, std::function<rt::clock_reading()> clock, listen_timing timing,
                 const fetch::transfer_options& options)
    : cl_(std::move(cl)),
      broker_(std::move(broker)),
      queue_(std::move(queue)),
      set_(std::move(set)),
      err_(err),
      clock_(std::move(clock)),
      timing_(std::move(timing)),
      options_(options),
      list_options_(options),
      session_(fetch::make_transfer_session(options)),
      log_(clock_),
      pause_(timing_.first_pause) {
  // Set before the session below is made from these options, so the station list's session is
  // created with the list's own size limit.
  list_options_.max_body_bytes = timing_.transfers.max_list_bytes;
  list_session_ = fetch::make_transfer_session(list_options_);
}

// The transfer runs on a thread of its own while this one keeps the
// broker's connection alive: a download longer than the heartbeats would
// otherwise let the broker drop the connection and deliver the message again.
// Only this thread touches the connection; the transfer's thread touches only
// the transfer sessions, the message and the watersheds, none of which
// change until it is done.
handled serving::fetch_it(const checked_message& m) {
  // m and set_ are used by reference, so this function must not return before the transfer ends;
  // get() below sees to that and also passes on an exception thrown there.
  auto transfer = std::async(std::launch::async, [this, &m] {
    return fetch_message({*session_, timing_.transfers, options_},
                         {*list_session_, timing_.transfers, list_options_}, m, set_);
  });
  // Most transfers end within the first wait, so nothing is added to them.
  constexpr milliseconds first_wait{200}, between_looks{200};
  // A transfer of one second is looked at about four times, each look reading the connection for
  // at most about 20 ms.
  for (milliseconds wait = first_wait;
       transfer.wait_for(wait) != std::future_status::ready; wait = between_looks)
    keep_alive();
  return transfer.get();
}

// The connection's frames read for a moment, so that rabbitmq-c answers
// and sends heartbeats; a delivery that comes meanwhile waits its turn.
void serving::keep_alive() {
  // The connection may have been lost at an earlier look. The transfer still runs to its end, and
  // reconnecting is left to run().
  if (!conn_.is_open()) return;
  broker_fault fault = broker_fault::none;
  std::string cause;
  constexpr milliseconds look{20};
  if (auto d = conn_.next(look, fault, cause)) arrived_.push_back(std::move(*d));
  else if (fault != broker_fault::none) lost(cause);
}

int serving::run() {
  while (!stop_signals::stopped()) {
    // Comes before connect(), so that a new connection is bound to the provinces of the newest set
    // that could be read.
    follow_the_watersheds();
    if (!conn_.is_open()) {
      // Only a refusal gives a status. After a success or a pause the loop starts over, which
      // tests for a stop again.
      if (auto status = connect()) return *status;
      continue;
    }
    broker_fault fault = broker_fault::none;
    std::string cause;
    std::optional<delivery> d;
    // Deliveries that came during a transfer go first, in their order, before the connection is
    // asked for another.
    if (!arrived_.empty()) {
      d = std::move(arrived_.front());
      arrived_.pop_front();
    } else {
      d = conn_.next(next_wait(), fault, cause);
    }
    if (d) handle(*d);
    else if (fault != broker_fault::none) lost(cause);
    retry_due();
  }
  conn_.close();
  err_ << "rillex-listen: stopped by " << stop_signals::name() << "\n" << std::flush;
  return status_stopped;
}

// The poll time, cut short by the earliest retry. With a poll of 50 ms, a file due in 20 ms gives
// 20, and one already overdue gives 1, never zero or less.
milliseconds serving::next_wait() const {
  milliseconds wait = timing_.poll;
  const auto now = steady_clock::now();
  for (const waiting& w : waiting_)
    wait = std::min(wait, std::max(milliseconds(1),
                                   std::chrono::duration_cast<milliseconds>(w.due - now)));
  return wait;
}

std::optional<int> serving::connect() {
  const auto now = steady_clock::now();
  if (now < reconnect_at_) {
    // Sleeps at most one poll at a time, so a stop or a change of the watersheds is noticed during
    // a long pause.
    std::this_thread::sleep_for(
        std::min(timing_.poll, std::chrono::duration_cast<milliseconds>(reconnect_at_ - now)));
    return std::nullopt;
  }
  std::string cause;
  broker_fault f = conn_.open(broker_, cl_.ca_file, timing_.heartbeat_s, cause);
  keys_ = binding_keys(set_.provinces);
  if (f == broker_fault::none) f = conn_.subscribe(queue_, keys_, 20, cause);
  const std::string where = broker_.host + ":" + std::to_string(broker_.port);
  if (f == broker_fault::login_refused || f == broker_fault::certificate_refused) {
    err_ << "rillex-listen: " << where
         << (f == broker_fault::login_refused ? " refused the login of " + fetch::shown(broker_.user)
                                              : std::string(" has a certificate that is refused"))
         << ": " << fetch::shown(cause) << "\n" << std::flush;
    return status_refused;
  }
  if (f != broker_fault::none) {
    // The fault may come from subscribe() on a connection that did open; closing it makes run()
    // come back here.
    conn_.close();
    err_ << "rillex-listen: cannot connect to " << where << ": " << fetch::shown(cause) << "; again in "
         << pause_.count() / 1000.0 << " s\n" << std::flush;
    reconnect_at_ = steady_clock::now() + pause_;
    // Doubles up to the longest pause: 100 ms with a longest of 800 gives 100, 200, 400, 800, 800.
    // Only a connection that is also subscribed resets it.
    pause_ = std::min(pause_ * 2, timing_.longest_pause);
    return std::nullopt;
  }
  err_ << "rillex-listen: " << (connected_once_ ? "reconnected to " : "connected to ") << where
       << ", queue " << queue_ << " bound to " << keys_.size() << " folders\n" << std::flush;
  connected_once_ = true;
  pause_ = timing_.first_pause;
  waiting_.clear();  // their messages come again on this connection
  return std::nullopt;
}

// Leaves waiting_ alone, because retry_due() may be holding a reference into it when a transfer's
// look finds the connection gone. connect() clears it later.
void serving::lost(const std::string& cause) {
  conn_.close();
  arrived_.clear();  // delivered again on the next connection
  err_ << "rillex-listen: connection lost: " << fetch::shown(cause) << "; reconnecting in "
       << pause_.count() / 1000.0 << " s\n" << std::flush;
  reconnect_at_ = steady_clock::now() + pause_;
  pause_ = std::min(pause_ * 2, timing_.longest_pause);
}

void serving::handle(const delivery& d) {
  checked_message m = check_message(d, cl_.source, set_, utc_date(-1));
  if (m.settled) return finish(d.tag, *m.settled);
  handled h = fetch_it(m);
  if (h.end == outcome::retry_later && !timing_.not_found_waits.empty()) {
    // The delivery stays unacknowledged while it waits. The 1 counts the transfer just made, and
    // is also the index of the wait after this one.
    waiting_.push_back({d, std::move(m), 1, steady_clock::now() + timing_.not_found_waits[0]});
    return;
  }
  finish(d.tag, h);
}

void serving::retry_due() {
  const auto now = steady_clock::now();
  // k moves on only past an entry that is kept, since erasing brings the next one to the same
  // place. The connection is tested on each pass because a transfer or an acknowledgement can lose
  // it.
  for (std::size_t k = 0; k < waiting_.size() && conn_.is_open() && !stop_signals::stopped();) {
    waiting& w = waiting_[k];
    if (w.due > now) {
      ++k;
      continue;
    }
    handled h = fetch_it(w.m);
    if (h.end == outcome::retry_later && w.tries < timing_.not_found_waits.size()) {
      // With waits of 200 and 400 ms, the second try comes after 200 and sets tries to 2, the
      // third comes after 400, and if that fails too the words say "after 3 tries".
      w.due = now + timing_.not_found_waits[w.tries++];
      ++k;
      continue;
    }
    if (h.end == outcome::retry_later) {
      h.end = outcome::failed;
      h.words = "not on the source after " + std::to_string(w.tries + 1) + " tries";
    }
    // Copied before the erase, after which w no longer refers to this entry.
    const std::uint64_t tag = w.d.tag;
    waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(k));
    finish(tag, h);
  }
}

void serving::finish(std::uint64_t tag, const handled& h) {
  if (h.end == outcome::stopped) return;  // left unacknowledged: delivered again
  // Logged before it is acknowledged: if the program ends between the two, the message can come
  // again but its result is not missing from the log.
  const std::string errors = log_.write(h);
  if (!errors.empty()) err_ << "rillex-listen: " << errors << std::flush;
  std::string cause;
  // The connection is either the one the delivery came on or closed, since connect() is called
  // only from run(), so the tag is not used on a later connection.
  if (acknowledged(h.end) && conn_.is_open() &&
      conn_.acknowledge(tag, cause) != broker_fault::none)
    lost(cause);
  if (h.station_list_landed) reread_watersheds();
}

void serving::follow_the_watersheds() {
  const rt::clock_reading now = clock_();
  const std::string today = tarnbeck::date_text(now);
  // A date whose reading failed is not tried again on every pass of the loop; a change in the
  // files can still bring a new reading that day.
  if (today != set_.today && today != last_date_tried_) return reread_watersheds();
  if (steady_clock::now() < next_look_) return;
  next_look_ = steady_clock::now() + timing_.look_at_files;
  const std::string signature = watersheds_signature(cl_.configurations, set_.roots, now.year);
  // The first look only records the state, so that starting up does not count as a change.
  if (signature_.empty()) signature_ = signature;
  if (signature != signature_) {
    // Stored before the reading, so that files that cannot be read are reported once and not at
    // every look until they change again.
    signature_ = signature;
    err_ << "rillex-listen: the watersheds' files changed: read again\n";
    reread_watersheds();
  }
}

void serving::reread_watersheds() {
  const std::string today = tarnbeck::date_text(clock_());
  std::string error;
  auto set = read_watersheds(cl_.configurations, clock_, error);
  if (!set) {
    last_date_tried_ = today;
    err_ << error << "rillex-listen: the watersheds of " << set_.today
         << " are kept until the configurations can be read\n" << std::flush;
    return;
  }
  if (set->today != set_.today)
    err_ << "rillex-listen: the date is " << set->today << ": the watersheds read again\n";
  set_ = std::move(*set);
  // Taken again with the new set's roots; otherwise the next look would find a difference and read
  // everything a second time.
  signature_ = watersheds_signature(cl_.configurations, set_.roots, clock_().year);
  const std::vector<std::string> keys = binding_keys(set_.provinces);
  std::vector<std::string> add, remove;
  // Only the difference is sent to the broker: going from ON to ON and QC adds two keys, one per
  // format, and removes none.
  for (const std::string& k : keys)
    if (std::find(keys_.begin(), keys_.end(), k) == keys_.end()) add.push_back(k);
  for (const std::string& k : keys_)
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) remove.push_back(k);
  std::string cause;
  if (conn_.is_open() && (!add.empty() || !remove.empty())) {
    // On a fault keys_ keeps the old list; connect() works it out afresh from set_, which is
    // already the new one.
    if (conn_.rebind(queue_, add, remove, cause) != broker_fault::none) return lost(cause);
    err_ << "rillex-listen: bindings now " << keys.size() << " folders\n" << std::flush;
  }
  keys_ = keys;
}

}  // namespace listener
