// The transfer back end of Windows: WinHTTP (part of Windows, so the program
// needs no DLL of its own), synchronous. One WinHTTP session a transfer
// session; a connect handle is kept per host and port, and WinHTTP keeps the
// sockets under them for the next request. Redirects are never followed here,
// certificates always verified, and a body slower than the low-speed limit is
// abandoned by a byte-rate watch over the reads (the receive time-out alone
// would let a trickle of a byte a second go on for ever). The CAs of
// --ca-file are trusted besides the system's by checking the server's chain
// with them as an extra store (winhttp_certificates.h); WinHTTP's errors are
// worded by winhttp_errors.h.

// <windows.h> first: the other two build on it (kept so by hand).
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
// clang-format on

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/windows_text.h"
#include "transfer.h"
#include "winhttp_certificates.h"
#include "winhttp_errors.h"

namespace fetch {

namespace {

// A time-out, as WinHTTP says it, or as the socket below said it (Wine
// passes WSAETIMEDOUT on from a read).
bool timed_out(DWORD code) {
  return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
}

// A header of the answer as sent, or empty when it has none.
std::string header_of(HINTERNET request, DWORD which) {
  DWORD size = 0;
  WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
  std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(request, which, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &size,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  value.resize(size / sizeof(wchar_t));
  return rt::narrow(value);
}

class handle {
 public:
  handle() = default;
  explicit handle(HINTERNET h) : h_(h) {}
  ~handle() {
    if (h_) WinHttpCloseHandle(h_);
  }
  handle(handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  handle& operator=(handle&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  handle(const handle&) = delete;
  handle& operator=(const handle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Let go without closing (another thread closed it).
  void release() { h_ = nullptr; }

 private:
  HINTERNET h_ = nullptr;
};

// While a request works, a watch of the stop flag: when it is set, the
// request handle is closed from this thread, which ends the call waiting on
// it (a synchronous WinHTTP call is cancelled so). The request's owner then
// lets the handle go without closing it again.
class cancel_on_stop {
 public:
  cancel_on_stop(const std::atomic<bool>* stop, handle& request) : request_(request) {
    if (!stop) return;
    watcher_ = std::thread([this, stop] {
      std::unique_lock lock(mutex_);
      while (!done_ && !stop->load()) wake_.wait_for(lock, std::chrono::milliseconds(100));
      if (!done_) {
        WinHttpCloseHandle(request_.get());
        closed_ = true;
      }
    });
  }
  ~cancel_on_stop() {
    if (!watcher_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_one();
    watcher_.join();
    if (closed_) request_.release();
  }
  cancel_on_stop(const cancel_on_stop&) = delete;
  cancel_on_stop& operator=(const cancel_on_stop&) = delete;

 private:
  handle& request_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false, closed_ = false;
  std::thread watcher_;
};

// The parts of an address WinHTTP asks for.
struct address_parts {
  bool secure = false;
  std::wstring host, object;
  INTERNET_PORT port = 0;
  std::string host_name;
};

bool crack(const std::string& url, address_parts& a) {
  const std::wstring wide = rt::widen_exact(url).value_or(std::wstring());
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (wide.empty() || !WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
      parts.dwHostNameLength == 0)
    return false;
  a.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  a.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  a.object.assign(parts.lpszUrlPath ? parts.lpszUrlPath : L"", parts.dwUrlPathLength);
  if (parts.lpszExtraInfo) a.object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (a.object.empty()) a.object = L"/";
  a.port = parts.nPort;
  a.host_name = rt::narrow(a.host);
  return true;
}

transfer_result& failed(transfer_result& r, transfer_error e, std::string message) {
  r.error = e;
  r.message = std::move(message);
  return r;
}

// The watch of a body's rate: slower than `bytes` a second over a window of
// `seconds` is too slow.
class rate_watch {
 public:
  rate_watch(long bytes, long seconds) : bytes_(bytes), seconds_(seconds) {}
  bool too_slow(std::uint64_t got) {
    if (bytes_ <= 0 || seconds_ <= 0) return false;
    window_bytes_ += got;
    const auto now = std::chrono::steady_clock::now();
    if (now - window_start_ < std::chrono::seconds(seconds_)) return false;
    const double seconds = std::chrono::duration<double>(now - window_start_).count();
    if (static_cast<double>(window_bytes_) / seconds < static_cast<double>(bytes_)) return true;
    window_start_ = now;
    window_bytes_ = 0;
    return false;
  }

 private:
  long bytes_, seconds_;
  std::chrono::steady_clock::time_point window_start_ = std::chrono::steady_clock::now();
  std::uint64_t window_bytes_ = 0;
};

class winhttp_session final : public transfer_session {
 public:
  explicit winhttp_session(const transfer_options& o) : options_(o) {
    std::wstring agent = rt::widen(o.user_agent);
    // The system's proxy settings, or those of WinHTTP's own configuration
    // where Windows is older than 8.1 (which refuses the automatic type).
    session_ = handle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                  WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_)
      session_ = handle(WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session_) {
      setup_error_ = "WinHTTP could not be set up: " + error_text(GetLastError());
      return;
    }
    const int connect_ms = milliseconds(o.connect_timeout_s);
    const int receive_ms = milliseconds(o.low_speed_time_s);
    // Name resolution counts towards the connection: both have the connect
    // time-out. A send or a receive waits at most the low-speed time.
    WinHttpSetTimeouts(session_.get(), connect_ms, connect_ms, receive_ms, receive_ms);
    // The answer's head must come within the answer time.
    DWORD headers_ms = static_cast<DWORD>(milliseconds(o.answer_timeout_s));
    WinHttpSetOption(session_.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headers_ms,
                     sizeof headers_ms);
    DWORD header_bytes = static_cast<DWORD>(o.max_header_bytes);
    WinHttpSetOption(session_.get(), WINHTTP_OPTION_MAX_RESPONSE_HEADER_SIZE, &header_bytes,
                     sizeof header_bytes);
    // TLS 1.2 and 1.3 where the system knows them; older systems keep theirs.
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
    if (!WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                          sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
      WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols,
                       sizeof protocols);
    }
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(session_.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    WinHttpSetStatusCallback(session_.get(), on_secure_failure,
                             WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
    if (!o.ca_file.empty()) {
      cas_ = std::make_unique<ca_store>();
      setup_error_ = cas_->load(o.ca_file);
    }
  }

  ~winhttp_session() override {
    // The connect handles before the session that holds them.
    connections_.clear();
  }

  transfer_result get(const std::string& url, const body_sink& sink) override {
    transfer_result r;
    started_ = std::chrono::steady_clock::now();
    if (!setup_error_.empty()) return failed(r, transfer_error::other, setup_error_);
    if (stopped()) return failed(r, transfer_error::stopped, "stopped");
    address_parts a;
    if (!crack(url, a))
      return failed(r, transfer_error::other, "not an http or https address: " + url);
    handle request;
    DWORD secure_flags = 0;
    if (!open_request(a, request, secure_flags, r)) return r;
    {
      cancel_on_stop watch(options_.stop, request);
      if (send_and_receive(a, request.get(), secure_flags, r) && read_head(request.get(), r))
        read_body(request.get(), sink, r);
    }
    if (stopped() && r.error != transfer_error::none) failed(r, transfer_error::stopped, "stopped");
    return r;
  }

 private:
  bool stopped() const { return options_.stop && options_.stop->load(); }

  // The request made and set up; false with r's error set when it cannot be.
  bool open_request(const address_parts& a, handle& request, DWORD& secure_flags,
                    transfer_result& r) {
    HINTERNET connection = connection_to(a.host, a.port);
    if (!connection) {
      failed(r, transfer_error::other,
             "cannot reach " + a.host_name + ": " + error_text(GetLastError()));
      return false;
    }
    request = handle(WinHttpOpenRequest(connection, L"GET", a.object.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        a.secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request) {
      failed(r, transfer_error::other, error_text(GetLastError()));
      return false;
    }
    // Redirects are the shared code's (it checks where they lead); cookies
    // are never kept.
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_COOKIES;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never);
    // The secure-failure flags land here, through the status callback.
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(&secure_flags);
    WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context);
    if (a.secure && cas_) {
      DWORD unknown_ca = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
      if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_SECURITY_FLAGS, &unknown_ca,
                            sizeof unknown_ca)) {
        failed(r, transfer_error::other,
               "the CA file cannot be used: " + error_text(GetLastError()));
        return false;
      }
    }
    return true;
  }

  // A failed call of WinHTTP, as a transfer_error.
  static void network_fault(DWORD code, bool answered, const address_parts& a, DWORD secure_flags,
                            transfer_result& r) {
    if (is_certificate_error(code)) {
      failed(r, transfer_error::certificate, certificate_refusal(a.host_name, code, secure_flags));
      return;
    }
    switch (code) {
      case ERROR_WINHTTP_CANNOT_CONNECT:
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        failed(r, transfer_error::cannot_connect, error_text(code));
        return;
      case ERROR_WINHTTP_CONNECTION_ERROR:
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        failed(r, answered ? transfer_error::cut_short : transfer_error::cannot_connect,
               error_text(code));
        return;
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        // A failed transfer, as libcurl's back end gives it.
        failed(r, transfer_error::other,
               "the secure channel (TLS handshake)" +
                   (a.host_name.empty() ? std::string() : " with " + a.host_name) +
                   " failed: " + error_text(code));
        return;
      case header_size_overflow:
        failed(r, transfer_error::headers_too_large, error_text(code));
        return;
      default:
        failed(r, transfer_error::other, error_text(code));
    }
  }

  // The request sent and the answer's head received.
  bool send_and_receive(const address_parts& a, HINTERNET request, const DWORD& secure_flags,
                        transfer_result& r) {
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, 0)) {
      DWORD code = GetLastError();
      // Sending a few hundred bytes does not take long: a time-out here is
      // the connection's.
      if (timed_out(code))
        failed(r, transfer_error::timed_out, error_text(code));
      else
        network_fault(code, false, a, secure_flags, r);
      return false;
    }
    if (a.secure && cas_) {
      std::string why = verify_with_ca_file(request, cas_->get(), a.host);
      if (!why.empty()) {
        failed(r, transfer_error::certificate,
               "the certificate of " + a.host_name + " was refused: " + why);
        return false;
      }
    }
    if (!WinHttpReceiveResponse(request, nullptr)) {
      DWORD code = GetLastError();
      // Connected and asked, but no answer within the answer time.
      if (timed_out(code))
        failed(r, transfer_error::no_answer, error_text(code));
      else
        network_fault(code, false, a, secure_flags, r);
      return false;
    }
    return true;
  }

  // The status and the headers the shared code asks for; false when the
  // headers or the announced body are too large.
  bool read_head(HINTERNET request, transfer_result& r) {
    DWORD status = 0, size = sizeof status;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    r.status = static_cast<int>(status);
    DWORD raw = 0;
    WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &raw, WINHTTP_NO_HEADER_INDEX);
    if (raw / sizeof(wchar_t) > options_.max_header_bytes) {
      failed(r, transfer_error::headers_too_large,
             "headers of " + std::to_string(raw / 2) + " bytes");
      return false;
    }
    r.location = header_of(request, WINHTTP_QUERY_LOCATION);
    r.retry_after = header_of(request, WINHTTP_QUERY_RETRY_AFTER);
    // The announced length (a chunked answer has none).
    const std::string length = header_of(request, WINHTTP_QUERY_CONTENT_LENGTH);
    has_length_ = !length.empty() && length.size() < 20 &&
                  header_of(request, WINHTTP_QUERY_TRANSFER_ENCODING).empty() &&
                  length.find_first_not_of("0123456789") == std::string::npos;
    announced_ = has_length_ ? std::stoull(length) : 0;
    if (r.status == 200 && announced_ > options_.max_body_bytes) {
      failed(r, transfer_error::body_too_large, "a body of " + length + " bytes announced");
      return false;
    }
    return true;
  }

  // Why a body being read is to be abandoned now, or `none`.
  transfer_error body_bound(std::uint64_t received, const transfer_result& r) const {
    if (stopped()) return transfer_error::stopped;
    if (options_.deadline_s > 0 &&
        std::chrono::steady_clock::now() - started_ >= std::chrono::seconds(options_.deadline_s))
      return transfer_error::deadline;
    if (r.status == 200 && received > options_.max_body_bytes)
      return transfer_error::body_too_large;
    return transfer_error::none;
  }

  // The body: handed to the sink for a 200, dropped otherwise (and not read
  // past max_error_body), under the watch of its rate and bounds.
  void read_body(HINTERNET request, const body_sink& sink, transfer_result& r) {
    rate_watch rate(options_.low_speed_bytes, options_.low_speed_time_s);
    std::uint64_t received = 0;
    for (;;) {
      // What has come, and only that: a read of a whole buffer can wait for
      // it to fill (Wine's does), which no rate watch would see.
      DWORD available = 0, got = 0;
      if (!WinHttpQueryDataAvailable(request, &available) ||
          (available > 0 &&
           !WinHttpReadData(request, buffer_.data(),
                            std::min(available, static_cast<DWORD>(buffer_.size())), &got))) {
        DWORD code = GetLastError();
        if (timed_out(code))
          failed(r, transfer_error::too_slow, error_text(code));
        else
          network_fault(code, true, {}, 0, r);
        return;
      }
      if (got == 0) break;
      received += got;
      if (const transfer_error e = body_bound(received, r); e != transfer_error::none) {
        failed(r, e, "the body was abandoned after " + std::to_string(received) + " bytes");
        return;
      }
      if (r.status != 200 && received > options_.max_error_body) return;  // the status stands
      if (r.status == 200) {
        if (!sink(std::string_view(buffer_.data(), got))) {
          failed(r, transfer_error::sink_refused, "the body was refused where it was written");
          return;
        }
        r.bytes += got;
      }
      if (rate.too_slow(got))
        return void(failed(r, transfer_error::too_slow,
                           "slower than " + std::to_string(options_.low_speed_bytes) +
                               " bytes a second for " + std::to_string(options_.low_speed_time_s) +
                               " s"));
    }
    if (has_length_ && received < announced_)
      failed(r, transfer_error::cut_short,
             "the connection ended after " + std::to_string(received) + " of " +
                 std::to_string(announced_) + " bytes");
  }

  static int milliseconds(long seconds) {
    if (seconds <= 0) return 0;  // WinHTTP's "no time-out"
    return seconds > 2000000 ? 2000000000 : static_cast<int>(seconds * 1000);
  }

  // The connect handle of host:port, made on first use and kept.
  HINTERNET connection_to(const std::wstring& host, INTERNET_PORT port) {
    std::wstring key = host + L":" + std::to_wstring(port);
    auto it = connections_.find(key);
    if (it != connections_.end()) return it->second.get();
    handle h(WinHttpConnect(session_.get(), host.c_str(), port, 0));
    if (!h) return nullptr;
    HINTERNET raw = h.get();
    connections_.emplace(std::move(key), std::move(h));
    return raw;
  }

  static constexpr DWORD header_size_overflow = 12183;  // ERROR_WINHTTP_HEADER_SIZE_OVERFLOW

  transfer_options options_;
  std::chrono::steady_clock::time_point started_;
  bool has_length_ = false;
  std::uint64_t announced_ = 0;
  std::string buffer_ = std::string(64 * 1024, '\0');
  std::string setup_error_;
  std::unique_ptr<ca_store> cas_;  // the CA file's, when one is given
  handle session_;
  std::map<std::wstring, handle> connections_;
};

}  // namespace

std::string transfer_init() {
  return "WinHTTP";
}

std::unique_ptr<transfer_session> make_transfer_session(const transfer_options& options) {
  return std::make_unique<winhttp_session>(options);
}

std::string check_ca_file(const std::string& file) {
  ca_store store;
  return store.load(file);
}

}  // namespace fetch
