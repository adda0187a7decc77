// The listener at work: connected to the broker (again and again, with a
// growing pause, when it goes away), each delivery taken through its stages
// and acknowledged by the rule, the files the source does not serve yet
// asked for again later without holding up the others, and the watersheds
// read again when the local date changes, a new station list lands, or their
// files change (a new year's configuration written, a hand edit: looked at
// every few seconds).
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "broker.h"
#include "handling.h"
#include "listen_log.h"
#include "listen_options.h"
#include "listen_run.h"
#include "transfer.h"
#include "watersheds.h"

namespace listener {

class serving {
 public:
  serving(command_line cl, broker_address broker, std::string queue, listening_set set,
          std::ostream& err, std::function<rt::clock_reading()> clock, listen_timing timing,
          const fetch::transfer_options& options);
  // Until a stop (status_stopped) or a refusal by the broker (status_refused).
  int run();

 private:
  struct waiting {
    delivery d;
    checked_message m;
    std::size_t tries = 1;
    std::chrono::steady_clock::time_point due;
  };

  std::optional<int> connect();
  void lost(const std::string& cause);
  void handle(const delivery& d);
  void retry_due();
  void finish(std::uint64_t tag, const handled& h);
  void follow_the_watersheds();
  void reread_watersheds();
  std::chrono::milliseconds next_wait() const;
  handled fetch_it(const checked_message& m);
  void keep_alive();

  command_line cl_;
  broker_address broker_;
  std::string queue_;
  listening_set set_;
  std::ostream& err_;
  std::function<rt::clock_reading()> clock_;
  listen_timing timing_;
  fetch::transfer_options options_, list_options_;  // a station's file, the station list
  std::unique_ptr<fetch::transfer_session> session_, list_session_;
  listen_log log_;
  broker_connection conn_;
  std::vector<std::string> keys_;  // bound on the open connection
  std::vector<waiting> waiting_;
  std::deque<delivery> arrived_;  // delivered while a transfer ran, handled next
  std::chrono::milliseconds pause_;
  std::chrono::steady_clock::time_point reconnect_at_{};
  bool connected_once_ = false;
  std::string last_date_tried_;  // the date whose watersheds could not be read
  std::string signature_;        // of the files the watersheds were read from
  std::chrono::steady_clock::time_point next_look_{};
};

// yyyymmdd of the UTC date `days` from now.
std::string utc_date(int days);

}  // namespace listener
