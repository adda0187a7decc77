// A small HTTP/1.1 server on 127.0.0.1 for the transfer tests: a port chosen by
// the system, a thread that accepts and one a connection (kept alive between
// requests), and answers from a table of canned behaviours by path. POSIX
// sockets on Linux, Winsock on Windows, so the same tests run natively and
// under Wine. The destructor stops and joins every thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace loopback {

enum class behaviour {
  answer,     // the status, headers and body, with its Content-Length
  chunked,    // the body in chunks, ending with the last chunk; with `sent`,
              // those bytes in chunks and then close, without the last chunk
  cut_short,  // a Content-Length larger than the body sent, then close
  stall,      // a Content-Length, the first `sent` bytes, then nothing for `pause`
  trickle,    // a Content-Length, then a byte every `pause`
  close,      // the request read, then the connection closed without an answer
  silent,     // the request read, then nothing for `pause`
  endless,    // the status and headers (no length of its own), then the body again
              // and again for `pause` or until the client goes
};

struct route {
  std::string path;
  behaviour kind = behaviour::answer;
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers = {};  // besides the length
  std::string body = {};
  std::size_t sent = 0;                    // cut_short, stall, chunked: bytes sent
  std::chrono::milliseconds pause{20000};  // stall and trickle
};

class server {
 public:
  explicit server(std::vector<route> routes);
  ~server();
  server(const server&) = delete;
  server& operator=(const server&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;

  // Connections accepted and requests for a path so far.
  int connections() const { return connections_; }
  int requests(const std::string& path) const;
  int all_requests() const;
  // The value of a header of the last request (name as the client wrote it,
  // compared without case), or empty.
  std::string last_header(const std::string& name) const;

 private:
  void accept_loop();
  void serve(std::intptr_t socket);
  void answer(std::intptr_t socket, const route& r, bool& keep);

  std::vector<route> routes_;
  std::intptr_t listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::map<std::string, int> requests_;
  std::vector<std::pair<std::string, std::string>> last_headers_;
  std::vector<std::thread> workers_;  // accept_loop's alone
  std::thread acceptor_;
};

// A port on 127.0.0.1 where nothing listens: bound, never listening, so no
// other program takes it while the object lives, and a connection is refused.
class closed_port {
 public:
  closed_port();
  ~closed_port();
  closed_port(const closed_port&) = delete;
  closed_port& operator=(const closed_port&) = delete;
  int port() const { return port_; }

 private:
  std::intptr_t socket_ = -1;
  int port_ = 0;
};

}  // namespace loopback
