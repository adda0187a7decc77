// The listener's connection to the broker, through rabbitmq-c: AMQP 0-9-1,
// over TLS for amqps:// addresses (the system's certificate authorities and
// the --ca-file's, the host's name checked), with heartbeats so that a dead
// connection is noticed within a minute. One channel: the durable queue
// declared and bound, a small prefetch, deliveries consumed and acknowledged
// one by one.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "announcement.h"
#include "broker_address.h"
#include "subscription.h"

namespace listener {

struct delivery {
  std::uint64_t tag = 0;
  bool redelivered = false;
  std::string topic;
  std::string body;  // empty when larger than the largest message taken
  std::uint64_t body_size = 0;
  header_list headers;
};

// Why a connection could not be opened or was lost.
enum class broker_fault {
  none,
  login_refused,        // the broker refused the user or the password
  certificate_refused,  // the broker's certificate was refused
  lost,                 // anything else: the broker unreachable, gone, or closing
};

class broker_connection {
 public:
  broker_connection();
  ~broker_connection();
  broker_connection(const broker_connection&) = delete;
  broker_connection& operator=(const broker_connection&) = delete;

  // Connects and logs in. `cause` says what went wrong.
  broker_fault open(const broker_address& address, const std::string& ca_file,
                    int heartbeat_s, std::string& cause);
  // The queue declared (durable), bound to the exchange with every key,
  // the prefetch set and the consumer started.
  broker_fault subscribe(const std::string& queue, const std::vector<std::string>& keys,
                         int prefetch, std::string& cause);
  // Adds and removes bindings on the open connection.
  broker_fault rebind(const std::string& queue, const std::vector<std::string>& add,
                      const std::vector<std::string>& remove, std::string& cause);
  // The next delivery, waiting at most `wait`; nothing when none came (then
  // `fault` says whether the connection is lost, and why).
  std::optional<delivery> next(std::chrono::milliseconds wait, broker_fault& fault,
                               std::string& cause);
  broker_fault acknowledge(std::uint64_t tag, std::string& cause);
  // Closes the connection (politely when it is still up); unacknowledged
  // deliveries go back to the queue.
  void close();
  bool is_open() const;

 private:
  struct state;
  std::unique_ptr<state> state_;
};

}  // namespace listener
