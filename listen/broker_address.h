// Where the listener's broker is: amqps://USER:PASSWORD@HOST[:PORT]/[VHOST]
// (or amqp:// without TLS), the user and password percent-decoded, the
// Datamart's anonymous login when none is given.
#pragma once

#include <optional>
#include <string>

namespace listener {

struct broker_address {
  bool tls = true;
  std::string host;
  int port = 5671;
  std::string user = "anonymous";
  std::string password = "anonymous";
  std::string vhost = "/";
};

// amqps://USER:PASSWORD@HOST[:PORT]/[VHOST] or amqp://...; nothing with
// `error` when the address is not that.
std::optional<broker_address> read_broker_address(const std::string& url, std::string& error);

}  // namespace listener
