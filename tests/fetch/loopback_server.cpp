// The loopback HTTP server of the transfer tests (loopback_server.h). Every
// wait is a short select() that looks at the stop flag, so that a stalled
// answer or a connection kept alive never holds the destructor up.
#include "loopback_server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <stdexcept>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace loopback {

namespace {

#ifdef _WIN32
using socket_t = SOCKET;
const socket_t no_socket = INVALID_SOCKET;
void close_socket(socket_t s) {
  closesocket(s);
}
// Winsock raises no SIGPIPE, so no flag is needed there.
constexpr int send_flags = 0;
using length_t = int;
#else
using socket_t = int;
constexpr socket_t no_socket = -1;
void close_socket(socket_t s) {
  close(s);
}
// A client that hangs up mid-answer must not end the test program by SIGPIPE.
constexpr int send_flags = MSG_NOSIGNAL;
using length_t = socklen_t;
#endif

// The header keeps sockets as std::intptr_t so that it needs no platform socket headers; this
// turns them back into the native type.
socket_t as_socket(std::intptr_t s) {
  return static_cast<socket_t>(s);
}

// Winsock must be started before the first socket call. The static local runs the start once, even
// with several threads calling, and remembers the result, so a failure throws on each call. On
// other systems the function does nothing.
void start_sockets() {
#ifdef _WIN32
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  if (!started) throw std::runtime_error("Winsock could not be started");
#endif
}

// The longest single wait, and so roughly the time a waiting thread takes to notice the stop flag.
// Keep it below one second: ready() puts it all into the microseconds field of a timeval, 50 ms
// becoming 50000.
constexpr auto step = std::chrono::milliseconds(50);

// Waits at most one step for the socket to be readable (or writable).
bool ready(socket_t s, bool write) {
  // select() overwrites the set it is given, so it is built anew for each call.
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  timeval t{0, static_cast<long>(std::chrono::microseconds(step).count())};
  // A timeout and an error both give false. Callers treat it as not yet, look at the stop flag and
  // ask again.
  return select(static_cast<int>(s) + 1, write ? nullptr : &set, write ? &set : nullptr, nullptr,
                &t) > 0;
}

// A socket on 127.0.0.1 with a port of the system's choosing.
socket_t bound_socket(int& port) {
  start_sockets();
  socket_t s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == no_socket) throw std::runtime_error("no socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  // getsockname() takes the room available in size and needs it set beforehand. Called after
  // bind(), it reports the port the system chose in place of the 0 asked for.
  length_t size = sizeof address;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close_socket(s);
    throw std::runtime_error("cannot bind a socket on 127.0.0.1");
  }
  port = ntohs(address.sin_port);
  return s;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts are needed because std::tolower is undefined for negative char values.
bool same_name(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Clients go by the number, so any status without a phrase of its own can share the last one.
const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    case 503:
      return "Service Unavailable";
    default:
      return "Whatever";
  }
}

}  // namespace

// The thread starts last, once the listener and port are set, because accept_loop() reads
// listener_ straight away. A failure before that throws with no thread left to join.
server::server(std::vector<route> routes) : routes_(std::move(routes)) {
  socket_t s = bound_socket(port_);
  if (listen(s, 16) != 0) {
    close_socket(s);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  listener_ = static_cast<std::intptr_t>(s);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: the flag first, then the join, which returns only after accept_loop() has
// joined every connection's thread, and last the listener, which no thread uses any more. The
// members those threads use outlive them this way.
server::~server() {
  stop_ = true;
  acceptor_.join();
  close_socket(as_socket(listener_));
}

// The path is appended as it is, so an empty one gives the bare address that --source takes.
std::string server::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

int server::requests(const std::string& path) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = requests_.find(path);
  return it == requests_.end() ? 0 : it->second;
}

int server::all_requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  int n = 0;
  for (const auto& [path, count] : requests_) n += count;
  return n;
}

// Last means the latest request on any connection, since they all overwrite the same list. If a
// name occurs twice, the first value is returned.
std::string server::last_header(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [n, v] : last_headers_)
    if (same_name(n, name)) return v;
  return {};
}

// Only this thread adds to workers_ and joins its entries, so the vector needs no lock. Threads of
// finished connections stay in it until the server stops.
void server::accept_loop() {
  const socket_t listener = as_socket(listener_);
  while (!stop_) {
    if (!ready(listener, false)) continue;
    socket_t s = accept(listener, nullptr, nullptr);
    // A client may hang up between select() and accept(); that is no reason to stop listening.
    if (s == no_socket) continue;
    ++connections_;
    workers_.emplace_back([this, s] { serve(static_cast<std::intptr_t>(s)); });
  }
  for (auto& w : workers_) w.join();
}

namespace {

// Sends all of data unless the client hangs up or the server stops.
bool send_all(socket_t s, std::string_view data, const std::atomic<bool>& stop) {
  while (!data.empty()) {
    if (stop) return false;
    if (!ready(s, true)) continue;
    // A call may take only part of the data, so the loop drops what was taken and goes on. The cap
    // of 65536 keeps the length within an int, which Winsock's send() expects.
    int n = static_cast<int>(send(
        s, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 65536)), send_flags));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Waits for the time given, or less when the server stops.
void pause_for(std::chrono::milliseconds time, const std::atomic<bool>& stop) {
  // Sleeps in slices of at most one step so that the flag is seen soon: 120 ms becomes about 50,
  // 50 and 20. If the end passes between the test and the sleep, the duration is negative and
  // sleep_for returns at once.
  const auto end = std::chrono::steady_clock::now() + time;
  while (!stop && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
        step, end - std::chrono::steady_clock::now()));
}

}  // namespace

// Serves one connection until answer() clears keep, the client leaves or the server stops. Bytes
// read beyond one request stay in the buffer and begin the next.
void server::serve(std::intptr_t socket) {
  const socket_t s = as_socket(socket);
  std::string in;
  bool keep = true;
  while (keep && !stop_) {
    // A request: its head up to the empty line (a GET has no body).
    std::size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      if (stop_) break;
      if (!ready(s, false)) continue;
      char buffer[4096];
      int n = static_cast<int>(recv(s, buffer, sizeof buffer, 0));
      if (n <= 0) {
        keep = false;
        break;
      }
      in.append(buffer, static_cast<std::size_t>(n));
    }
    // Both early exits above leave end at npos. Without this check, end + 4 would wrap round to 3
    // and the code would go on with a request that never fully arrived.
    if (!keep || stop_) break;
    std::string head = in.substr(0, end);
    in.erase(0, end + 4);

    std::vector<std::pair<std::string, std::string>> headers;
    // The head has lost its closing empty line, so its last header has no line end after it. The
    // search then gives npos, the rest of the head is taken as that line, and the loop finishes.
    std::size_t line_end = head.find("\r\n");
    std::string request_line = head.substr(0, line_end);
    while (line_end != std::string::npos) {
      std::size_t start = line_end + 2;
      line_end = head.find("\r\n", start);
      std::string line =
          head.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
      std::size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::size_t value = line.find_first_not_of(" \t", colon + 1);
      headers.emplace_back(line.substr(0, colon),
                           value == std::string::npos ? "" : line.substr(value));
    }
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the path is the 2 characters from 4. A
    // query stays part of the path and has to appear in the route too. Without any space the path
    // is empty.
    std::size_t first = request_line.find(' ');
    std::size_t second = request_line.find(' ', first + 1);
    std::string path =
        first == std::string::npos
            ? std::string()
            : request_line.substr(
                  first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    {
      // Counted before the answer is sent, so a test can wait for a request whose answer stalls.
      // The lock is released before answering, or a long pause would block the counters.
      std::lock_guard<std::mutex> lock(mutex_);
      ++requests_[path];
      last_headers_ = std::move(headers);
    }
    // The first route with the path wins. The table does not change once the server runs, so the
    // threads read it without the lock.
    auto r = std::find_if(routes_.begin(), routes_.end(),
                          [&](const route& x) { return x.path == path; });
    if (r == routes_.end()) {
      route missing{path, behaviour::answer, 404, {}, "no such path\n"};
      answer(socket, missing, keep);
    } else {
      answer(socket, *r, keep);
    }
  }
  close_socket(s);
}

// keep is cleared at the start, and only an answer sent whole sets it again. In all other cases
// serve() closes the connection, and that close is what the client sees as the end of a broken
// answer.
void server::answer(std::intptr_t socket, const route& r, bool& keep) {
  const socket_t s = as_socket(socket);
  std::string head = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  keep = false;
  switch (r.kind) {
    case behaviour::answer:
      head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
      keep = send_all(s, head + r.body, stop_);
      break;
    case behaviour::chunked: {
      head += "Transfer-Encoding: chunked\r\n\r\n";
      if (!send_all(s, head, stop_)) return;
      // Chunks of uneven sizes, each sent on its own.
      const std::size_t length = r.sent > 0 ? r.sent : r.body.size();
      // Sizes grow as 1, 4, 13, 40, so a body of 20 bytes goes out as chunks of 1, 4, 13 and 2.
      // The length before each is in hexadecimal, 13 being sent as d.
      std::size_t at = 0, size = 1;
      while (at < length) {
        std::size_t n = std::min(size, length - at);
        char hex[32];
        std::snprintf(hex, sizeof hex, "%zx\r\n", n);
        if (!send_all(s, hex + r.body.substr(at, n) + "\r\n", stop_)) return;
        at += n;
        size = size * 3 + 1;
      }
      // A body cut short has no last chunk: the connection just ends.
      if (r.sent == 0) keep = send_all(s, "0\r\n\r\n", stop_);
      break;
    }
    case behaviour::cut_short:
    case behaviour::stall:
      head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
      // Both kinds announce the full body and send only its beginning. They differ in what
      // follows: cut_short closes at once, while stall first holds the connection open for the
      // pause.
      if (send_all(s, head + r.body.substr(0, r.sent), stop_) && r.kind == behaviour::stall)
        pause_for(r.pause, stop_);
      break;
    case behaviour::trickle:
      head += "Content-Length: " + std::to_string(r.body.size()) + "\r\n\r\n";
      if (!send_all(s, head, stop_)) return;
      for (char c : r.body) {
        if (!send_all(s, std::string(1, c), stop_)) return;
        pause_for(r.pause, stop_);
      }
      break;
    case behaviour::close:
      break;
    case behaviour::silent:
      pause_for(r.pause, stop_);
      break;
    case behaviour::endless: {
      // With no length given, only the closing of the connection ends the body. The time is
      // checked between whole copies of it, so the last copy may run past the end.
      head += "Connection: close\r\n\r\n";
      const auto end = std::chrono::steady_clock::now() + r.pause;
      for (bool ok = send_all(s, head, stop_); ok && std::chrono::steady_clock::now() < end;)
        ok = send_all(s, r.body, stop_);
      break;
    }
  }
}

// There is no listen() call, and that is what makes connections to this port fail while the bound
// socket keeps it reserved.
closed_port::closed_port() {
  socket_ = static_cast<std::intptr_t>(bound_socket(port_));
}

closed_port::~closed_port() {
  close_socket(as_socket(socket_));
}

}  // namespace loopback
