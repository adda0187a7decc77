// The broker's address read from --broker (broker_address.h).
#include "broker_address.h"

#include <algorithm>

namespace listener {

namespace {

std::string percent_decoded(std::string_view s, bool& ok) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    auto hex = [](char c) {
      return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                            : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    };
    if (i + 2 >= s.size() || hex(s[i + 1]) < 0 || hex(s[i + 2]) < 0) ok = false;
    else out += static_cast<char>(hex(s[i + 1]) * 16 + hex(s[i + 2]));
    i += 2;
  }
  return out;
}

bool read_host_port(std::string_view hostport, broker_address& a) {
  std::size_t colon = hostport.rfind(':');
  if (!hostport.empty() && hostport[0] == '[') {  // [IPv6]:port
    const std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return false;
    a.host = std::string(hostport.substr(1, close - 1));
    colon = close + 1 < hostport.size() && hostport[close + 1] == ':' ? close + 1 : std::string_view::npos;
    if (close + 1 < hostport.size() && colon == std::string_view::npos) return false;
  } else {
    a.host = std::string(hostport.substr(0, colon));
  }
  if (colon != std::string_view::npos) {
    const std::string_view port = hostport.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    a.port = std::stoi(std::string(port));
    if (a.port < 1 || a.port > 65535) return false;
  }
  return !a.host.empty();
}

}  // namespace

std::optional<broker_address> read_broker_address(const std::string& url, std::string& error) {
  broker_address a;
  std::string_view rest = url;
  if (rest.rfind("amqps://", 0) == 0) {
    rest.remove_prefix(8);
  } else if (rest.rfind("amqp://", 0) == 0) {
    a.tls = false;
    a.port = 5672;
    rest.remove_prefix(7);
  } else {
    error = "--broker must be an amqps:// or amqp:// address, not \"" + url + "\"";
    return std::nullopt;
  }
  bool ok = std::none_of(rest.begin(), rest.end(),
                         [](char c) { return static_cast<unsigned char>(c) <= ' '; });
  const std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  if (slash != std::string_view::npos && slash + 1 < rest.size())
    a.vhost = percent_decoded(rest.substr(slash + 1), ok);
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    const std::string_view user = authority.substr(0, at);
    const std::size_t colon = user.find(':');
    a.user = percent_decoded(user.substr(0, colon), ok);
    a.password = colon == std::string_view::npos ? "" : percent_decoded(user.substr(colon + 1), ok);
    authority.remove_prefix(at + 1);
  }
  if (!ok || !read_host_port(authority, a)) {
    error = "--broker must be amqps://USER:PASSWORD@HOST[:PORT]/[VHOST], not \"" + url + "\"";
    return std::nullopt;
  }
  return a;
}

}  // namespace listener
