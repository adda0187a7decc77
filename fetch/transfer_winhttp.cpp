// The transfer back end of Windows: WinHTTP (part of Windows, so the program
// needs no DLL of its own), synchronous. One WinHTTP session a transfer
// session; a connect handle is kept per host and port, and WinHTTP keeps the
// sockets under them for the next request. Redirects are never followed here,
// certificates always verified, and a body slower than the low-speed limit is
// abandoned by a byte-rate watch over the reads (the receive time-out alone
// would let a trickle of a byte a second go on for ever). The CAs of
// --ca-file are trusted besides the system's by checking the server's chain
// here, with them as an extra store (see verify_with_ca_file).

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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "transfer.h"

namespace fetch {

namespace {

std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()),
                              nullptr, 0);
  if (n <= 0) return {};
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), static_cast<int>(s.size()), w.data(),
                      n);
  return w;
}

std::string narrow(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr,
                              nullptr);
  if (n <= 0) return {};
  std::string s(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                      nullptr);
  return s;
}

// "WinHTTP error 12029: A connection with the server could not be established":
// WinHTTP's numbers are explained by winhttp.dll's own message table, not the
// system's.
std::string error_text(DWORD code) {
  wchar_t* text = nullptr;
  DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    module = GetModuleHandleW(L"winhttp.dll");
    if (module) flags |= FORMAT_MESSAGE_FROM_HMODULE;
  }
  flags |= FORMAT_MESSAGE_FROM_SYSTEM;
  DWORD n = FormatMessageW(flags, module, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words;
  if (n > 0 && text) {
    words = narrow(std::wstring(text, n));
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.'))
      words.pop_back();
  }
  if (text) LocalFree(text);
  // Some winhttp.dll (Wine's) carry no message table: the common ones by name.
  if (words.empty()) {
    switch (code) {
      case ERROR_WINHTTP_TIMEOUT:
        words = "the operation timed out";
        break;
      case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        words = "the server name could not be resolved";
        break;
      case ERROR_WINHTTP_CANNOT_CONNECT:
        words = "a connection with the server could not be established";
        break;
      case ERROR_WINHTTP_CONNECTION_ERROR:
        words = "the connection with the server was reset or terminated";
        break;
      case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        words = "the server response could not be parsed";
        break;
      case ERROR_WINHTTP_SECURE_FAILURE:
        words = "the server certificate is not valid";
        break;
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        words = "an error occurred in the secure channel support";
        break;
      default:
        break;
    }
  }
  std::string message = "WinHTTP error " + std::to_string(code);
  if (!words.empty()) message += ": " + words;
  return message;
}

// A time-out, as WinHTTP says it, or as the socket below said it (Wine
// passes WSAETIMEDOUT on from a read).
bool timed_out(DWORD code) {
  return code == ERROR_WINHTTP_TIMEOUT || code == WSAETIMEDOUT;
}

bool is_certificate_error(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
      return true;
    default:
      return false;
  }
}

// The checks a secure failure names, from the flags of its status callback or,
// without them, from the error itself.
std::string failed_checks(DWORD flags, DWORD code) {
  if (flags == 0) {
    switch (code) {
      case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID;
        break;
      case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID;
        break;
      case ERROR_WINHTTP_SECURE_INVALID_CA:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA;
        break;
      case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED;
        break;
      case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED;
        break;
      case ERROR_WINHTTP_SECURE_INVALID_CERT:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT;
        break;
      case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE;
        break;
      case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        flags = WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR;
        break;
      default:
        break;
    }
  }
  static const struct {
    DWORD flag;
    const char* words;
  } checks[] = {
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "issued by an authority not trusted here"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "made out to another host name"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "expired or not yet valid"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "revoked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
      {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "not a valid certificate"},
      {WINHTTP_CALLBACK_STATUS_FLAG_CERT_WRONG_USAGE, "not made for a server"},
      {WINHTTP_CALLBACK_STATUS_FLAG_SECURITY_CHANNEL_ERROR, "the secure channel failed"},
  };
  std::string words;
  for (const auto& c : checks) {
    if (!(flags & c.flag)) continue;
    if (!words.empty()) words += "; ";
    words += c.words;
  }
  return words;
}

// Called by WinHTTP on the thread of the call that failed the secure checks
// (the API is used synchronously): keeps the flags for the message.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, void* info, DWORD length) {
  if (status != WINHTTP_CALLBACK_STATUS_SECURE_FAILURE || !context || !info ||
      length < sizeof(DWORD))
    return;
  *reinterpret_cast<DWORD*>(context) |= *static_cast<DWORD*>(info);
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
  return narrow(value);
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

// The certificates of a PEM file in a store of their own, in memory.
class ca_store {
 public:
  ca_store() = default;
  ~ca_store() {
    if (store_) CertCloseStore(store_, 0);
  }
  ca_store(const ca_store&) = delete;
  ca_store& operator=(const ca_store&) = delete;

  // Empty when every certificate of the file was read, else what is wrong.
  std::string load(const std::string& file) {
    std::ifstream in(std::filesystem::path(widen(file)), std::ios::binary);
    if (!in) return "cannot read the CA file " + file;
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    store_ = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
    if (!store_) return "cannot make a certificate store: " + error_text(GetLastError());
    const std::string begin = "-----BEGIN CERTIFICATE-----", end = "-----END CERTIFICATE-----";
    int count = 0;
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
      std::size_t stop = pem.find(end, at);
      if (stop == std::string::npos) return "the CA file " + file + " ends inside a certificate";
      stop += end.size();
      const std::string block = pem.substr(at, stop - at);
      at = stop;
      DWORD size = 0;
      if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
        return "the CA file " + file + " holds a certificate that is not base64";
      std::string der(size, '\0');
      if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE*>(der.data()),
                                &size, nullptr, nullptr) ||
          !CertAddEncodedCertificateToStore(store_, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                            reinterpret_cast<const BYTE*>(der.data()), size,
                                            CERT_STORE_ADD_ALWAYS, nullptr))
        return "the CA file " + file +
               " holds a certificate that cannot be read: " + error_text(GetLastError());
      ++count;
    }
    if (count == 0) return "the CA file " + file + " holds no PEM certificate";
    return {};
  }

  HCERTSTORE get() const { return store_; }

 private:
  HCERTSTORE store_ = nullptr;
};

// What is wrong with the server's chain as built with the CA file's
// certificates besides the system's, or empty (then `root_from_file` says
// whether its root is one of the file's).
std::string chain_problem(PCCERT_CHAIN_CONTEXT chain, HCERTSTORE cas, bool& root_from_file) {
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
  PCCERT_CONTEXT root = simple->rgpElement[simple->cElement - 1]->pCertContext;
  PCCERT_CONTEXT in_file = CertFindCertificateInStore(cas, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                                      0, CERT_FIND_EXISTING, root, nullptr);
  root_from_file = in_file != nullptr;
  if (in_file) CertFreeCertificateContext(in_file);
  if ((errors & CERT_TRUST_IS_PARTIAL_CHAIN) ||
      ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) && !root_from_file))
    return "issued by an authority trusted neither by the system nor in the CA file";
  if (errors & CERT_TRUST_IS_NOT_TIME_VALID) return "expired or not yet valid";
  if (errors & CERT_TRUST_IS_REVOKED) return "revoked";
  if (errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return "not made for a server";
  if (errors & ~static_cast<DWORD>(CERT_TRUST_IS_UNTRUSTED_ROOT))
    return "its chain is not valid (trust status " + std::to_string(errors) + ")";
  return {};
}

// What the SSL policy for the host says of a chain, or empty.
std::string policy_problem(PCCERT_CHAIN_CONTEXT chain, const std::wstring& host,
                           bool root_from_file) {
  HTTPSPolicyCallbackData ssl{};
  ssl.cbStruct = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.dwFlags = root_from_file ? CERT_CHAIN_POLICY_ALLOW_UNKNOWN_CA_FLAG : 0;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status))
    return "the SSL policy could not be checked: " + error_text(GetLastError());
  if (status.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
    return "made out to another host name";
  if (status.dwError == static_cast<DWORD>(CERT_E_EXPIRED)) return "expired or not yet valid";
  if (status.dwError != 0) return error_text(status.dwError);
  return {};
}

// Where the CA file is given, WinHTTP's own check accepts an unknown root
// (and only that: names, dates and usage it still checks) and this one
// decides, before a byte of the answer is read (the request, a GET that
// carries no secret, has gone): the server's chain built with the CA file's
// certificates besides the system's must be whole, end at a root the system
// trusts or one of the file's, and pass the SSL policy for the host. Empty
// when it does, else why not.
std::string verify_with_ca_file(HINTERNET request, HCERTSTORE cas, const std::wstring& host) {
  PCCERT_CONTEXT cert = nullptr;
  DWORD size = sizeof cert;
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &cert, &size) || !cert)
    return "the server's certificate could not be had";
  // The file's CAs and the intermediate certificates the server sent.
  HCERTSTORE extra = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (extra) {
    CertAddStoreToCollection(extra, cas, 0, 0);
    if (cert->hCertStore) CertAddStoreToCollection(extra, cert->hCertStore, 0, 0);
  }
  LPSTR server_auth[] = {const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH)};
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = server_auth;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  std::string why;
  bool root_from_file = false;
  if (!CertGetCertificateChain(nullptr, cert, nullptr, extra, &para, 0, nullptr, &chain) ||
      !chain || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    why = "no chain of certificates could be built";
  } else {
    why = chain_problem(chain, cas, root_from_file);
    if (why.empty()) why = policy_problem(chain, host, root_from_file);
  }
  if (chain) CertFreeCertificateChain(chain);
  if (extra) CertCloseStore(extra, 0);
  CertFreeCertificateContext(cert);
  return why;
}

// The parts of an address WinHTTP asks for.
struct address_parts {
  bool secure = false;
  std::wstring host, object;
  INTERNET_PORT port = 0;
  std::string host_name;
};

bool crack(const std::string& url, address_parts& a) {
  std::wstring wide = widen(url);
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
  a.host_name = narrow(a.host);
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
    std::wstring agent = widen(o.user_agent);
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
    WinHttpSetStatusCallback(session_.get(), on_status, WINHTTP_CALLBACK_FLAG_SECURE_FAILURE, 0);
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
      std::string checks = failed_checks(secure_flags, code);
      failed(r, transfer_error::certificate,
             "the certificate of " + a.host_name + " was refused" +
                 (checks.empty() ? std::string() : ": " + checks) + " (" + error_text(code) + ")");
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
