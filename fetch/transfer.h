// The one thing rillex-fetch asks of the network: a single HTTP(S) GET,
// without following redirects, whose body (of a 200 answer only) is handed
// to a sink as it arrives. Two back ends implement it, chosen at build time:
// libcurl (transfer_curl.cpp) and WinHTTP on Windows (transfer_winhttp.cpp).
// Retries and redirects are the shared code's (attempt.h), and so are the
// checks of a body and its file (download_file.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace fetch {

struct transfer_options {
  std::string user_agent;  // e.g. "rillex-fetch/1.0.0"
  std::string ca_file;     // a PEM file of CAs trusted besides the system's; empty: none
  long connect_timeout_s = 15;
  long low_speed_bytes = 1024;  // a transfer slower than this many bytes a second ...
  long low_speed_time_s = 30;   // ... for this long is abandoned
  long answer_timeout_s = 15;   // connected, and not a byte of an answer for this long
  long deadline_s = 300;        // a whole transfer, connection to last byte
  std::uint64_t max_body_bytes = std::uint64_t{64} << 20;  // a 200 answer's body
  // The body of any other answer is read no further than this, and headers
  // no larger than this are taken.
  std::size_t max_error_body = 16 * 1024;
  std::size_t max_header_bytes = 64 * 1024;
  // Set (by a signal): every transfer is abandoned within about a second.
  const std::atomic<bool>* stop = nullptr;
};

// Why a transfer did not end with a complete answer. An answer of any status
// (404 and 503 included) is `none`: the status says the rest.
enum class transfer_error {
  none,
  cannot_connect,     // name not resolved, connection refused or reset before an answer
  timed_out,          // no connection within the connect time-out
  too_slow,           // slower than low_speed_bytes for low_speed_time_s
  cut_short,          // the connection ended before the announced length or cleanly
  no_answer,          // connected, but no answer came within answer_timeout_s
  headers_too_large,  // the answer's headers are larger than max_header_bytes
  body_too_large,     // a 200 answer's body is (or is announced) larger than max_body_bytes
  deadline,           // the transfer took longer than deadline_s
  stopped,            // abandoned because `stop` was set
  certificate,        // the server's certificate was refused
  sink_refused,       // the sink returned false
  other,              // anything else (message says what)
};

struct transfer_result {
  transfer_error error = transfer_error::none;
  int status = 0;           // the HTTP status, when an answer came
  std::string location;     // the Location header as sent (redirects)
  std::string retry_after;  // the Retry-After header as sent
  std::uint64_t bytes = 0;  // body bytes handed to the sink
  std::string message;      // the back end's words for an error; for a
                            // certificate: which certificate and why
};

// Receives the body of a 200 answer piece by piece; false abandons the transfer.
using body_sink = std::function<bool(std::string_view)>;

// One worker's connection to the network: connections are kept between calls
// and reused. A session is used by one thread at a time.
class transfer_session {
 public:
  virtual ~transfer_session() = default;
  // One GET of url (http:// or https://). The body of an answer other than
  // 200 is dropped, never handed to the sink; past max_error_body it is not
  // read (the answer stands, with its status).
  virtual transfer_result get(const std::string& url, const body_sink& sink) = 0;
};

// Sets up the back end once per process (before any session is made) and
// says what it is, e.g. "libcurl/7.88.1 OpenSSL/3.0.15" or "WinHTTP".
std::string transfer_init();
std::unique_ptr<transfer_session> make_transfer_session(const transfer_options& options);
// Empty when `file` holds at least one PEM certificate that reads, else what
// is wrong with it.
std::string check_ca_file(const std::string& file);

}  // namespace fetch
