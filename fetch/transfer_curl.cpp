// The transfer back end of Linux: libcurl, one easy handle a session (its
// connections are kept and reused from one request to the next). OpenSSL is
// reached through curl's context hook for two things: the CAs of --ca-file
// are added to the system's trust store (curl's own option would replace
// it), and the certificate that verification refused is named.
#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <optional>
#include <string>

#include "transfer.h"

namespace fetch {

namespace {

// What the verify callback found, for the session working on this thread: the
// callback runs inside the handshake, on the thread that called get().
thread_local std::string* refused_certificate = nullptr;

std::string name_of(X509_NAME* name) {
  if (!name) return "(no name)";
  char buffer[512];
  X509_NAME_oneline(name, buffer, sizeof buffer);
  return buffer;
}

int verify_callback(int ok, X509_STORE_CTX* store) {
  if (!ok && refused_certificate && refused_certificate->empty()) {
    X509* cert = X509_STORE_CTX_get_current_cert(store);
    int error = X509_STORE_CTX_get_error(store);
    *refused_certificate =
        "the certificate " + (cert ? name_of(X509_get_subject_name(cert)) : "(none)") +
        ", issued by " + (cert ? name_of(X509_get_issuer_name(cert)) : "(unknown)") + ": " +
        X509_verify_cert_error_string(error);
  }
  return ok;
}

struct curl_session;

CURLcode ssl_context_hook(CURL*, void* ssl_ctx, void* user);

class curl_session final : public transfer_session {
 public:
  explicit curl_session(const transfer_options& o) : options_(o), easy_(curl_easy_init()) {}
  ~curl_session() override {
    if (easy_) curl_easy_cleanup(easy_);
  }

  transfer_result get(const std::string& url, const body_sink& sink) override {
    transfer_result r;
    if (!easy_) {
      r.error = transfer_error::other;
      r.message = "libcurl could not be set up";
      return r;
    }
    result_ = &r;
    sink_ = &sink;
    why_ = stop_reason::none;
    header_bytes_ = dropped_ = 0;
    started_ = std::chrono::steady_clock::now();
    std::string refused;
    refused_certificate = &refused;
    char error_buffer[CURL_ERROR_SIZE] = "";
    set_up(url, error_buffer);
    CURLcode code = curl_easy_perform(easy_);
    refused_certificate = nullptr;
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    r.status = static_cast<int>(status);
    std::string message = error_buffer[0] ? error_buffer : curl_easy_strerror(code);
    r.error = error_of(code, status);
    if (r.error == transfer_error::certificate && !refused.empty()) message = refused;
    if (r.error != transfer_error::none) r.message = message;
    return r;
  }

  const transfer_options& options() const { return options_; }

 private:
  // Why this side ended the transfer, when it did.
  enum class stop_reason { none, sink, error_body, headers, body_size, no_answer, deadline, stop };

  void set_up(const std::string& url, char* error_buffer) {
    CURL* e = easy_;
    curl_easy_reset(e);
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_USERAGENT, options_.user_agent.c_str());
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, options_.connect_timeout_s);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_bytes);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, options_.low_speed_time_s);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(options_.max_body_bytes));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, ssl_context_hook);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_buffer);
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    // The watch of the answer's start, the deadline and the stop flag: curl
    // calls it about once a second also while nothing comes.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
  }

  transfer_error error_of(CURLcode code, long status) {
    switch (why_) {
      case stop_reason::sink:
        return transfer_error::sink_refused;
      case stop_reason::error_body:
        return transfer_error::none;  // the answer stands with its status
      case stop_reason::headers:
        return transfer_error::headers_too_large;
      case stop_reason::body_size:
        return transfer_error::body_too_large;
      case stop_reason::no_answer:
        return transfer_error::no_answer;
      case stop_reason::deadline:
        return transfer_error::deadline;
      case stop_reason::stop:
        return transfer_error::stopped;
      case stop_reason::none:
        break;
    }
    return error_of_code(code, status);
  }

  transfer_error error_of_code(CURLcode code, long status) {
    switch (code) {
      case CURLE_OK:
        return transfer_error::none;
      case CURLE_COULDNT_RESOLVE_HOST:
      case CURLE_COULDNT_RESOLVE_PROXY:
      case CURLE_COULDNT_CONNECT:
      case CURLE_SEND_ERROR:
      case CURLE_GOT_NOTHING:
        return transfer_error::cannot_connect;
      case CURLE_RECV_ERROR:
      case CURLE_PARTIAL_FILE:
        return status == 0 ? transfer_error::cannot_connect : transfer_error::cut_short;
      case CURLE_FILESIZE_EXCEEDED:
        return transfer_error::body_too_large;
      case CURLE_OUT_OF_MEMORY:
        // What curl says of a header line longer than it takes.
        return result_->bytes == 0 ? transfer_error::headers_too_large : transfer_error::other;
#if LIBCURL_VERSION_NUM >= 0x080600
      case CURLE_TOO_LARGE:
        return transfer_error::headers_too_large;
#endif
      case CURLE_OPERATION_TIMEDOUT: {
        curl_off_t connected = 0;
        curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connected);
        return connected == 0 ? transfer_error::timed_out : transfer_error::too_slow;
      }
      case CURLE_PEER_FAILED_VERIFICATION:
#if LIBCURL_VERSION_NUM < 0x073e00
      case CURLE_SSL_CACERT:
#endif
        return transfer_error::certificate;
      default:
        return transfer_error::other;
    }
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* s = static_cast<curl_session*>(user);
    const transfer_options& o = s->options_;
    const auto elapsed = std::chrono::steady_clock::now() - s->started_;
    if (o.stop && o.stop->load())
      s->why_ = stop_reason::stop;
    else if (o.deadline_s > 0 && elapsed >= std::chrono::seconds(o.deadline_s))
      s->why_ = stop_reason::deadline;
    else if (s->header_bytes_ == 0 && o.answer_timeout_s > 0) {
      // The request went out when the transfer was about to start (a kept
      // connection gets there at once); until then the connect time-out rules.
      curl_off_t asked_us = 0;
      curl_easy_getinfo(s->easy_, CURLINFO_PRETRANSFER_TIME_T, &asked_us);
      const auto waited = asked_us > 0 ? elapsed - std::chrono::microseconds(asked_us)
                                       : elapsed - std::chrono::seconds(o.connect_timeout_s);
      if (waited >= std::chrono::seconds(o.answer_timeout_s)) s->why_ = stop_reason::no_answer;
    }
    return s->why_ == stop_reason::none ? 0 : 1;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<curl_session*>(user);
    s->header_bytes_ += size * count;
    if (s->header_bytes_ > s->options_.max_header_bytes) {
      s->why_ = stop_reason::headers;
      return 0;
    }
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    auto value_of = [&](std::string_view name) -> std::optional<std::string> {
      if (line.size() <= name.size() || line[name.size()] != ':') return std::nullopt;
      for (std::size_t i = 0; i < name.size(); ++i) {
        char c = line[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return std::nullopt;
      }
      std::string_view v = line.substr(name.size() + 1);
      while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
      return std::string(v);
    };
    if (line.substr(0, 5) == "HTTP/") {
      // A new answer (after an interim one): its headers start afresh.
      s->result_->location.clear();
      s->result_->retry_after.clear();
    } else if (auto v = value_of("location")) {
      s->result_->location = *v;
    } else if (auto v = value_of("retry-after")) {
      s->result_->retry_after = *v;
    }
    return size * count;
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* s = static_cast<curl_session*>(user);
    std::size_t n = size * count;
    long status = 0;
    curl_easy_getinfo(s->easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      // The body of another answer is dropped, and not read far.
      s->dropped_ += n;
      if (s->dropped_ <= s->options_.max_error_body) return n;
      s->why_ = stop_reason::error_body;
      return 0;
    }
    if (s->result_->bytes + n > s->options_.max_body_bytes) {
      s->why_ = stop_reason::body_size;
      return 0;
    }
    if (!(*s->sink_)(std::string_view(data, n))) {
      s->why_ = stop_reason::sink;
      return 0;
    }
    s->result_->bytes += n;
    return n;
  }

  transfer_options options_;
  CURL* easy_;
  transfer_result* result_ = nullptr;
  const body_sink* sink_ = nullptr;
  stop_reason why_ = stop_reason::none;
  std::size_t header_bytes_ = 0;
  std::uint64_t dropped_ = 0;
  std::chrono::steady_clock::time_point started_;
};

CURLcode ssl_context_hook(CURL*, void* ssl_ctx, void* user) {
  auto* ctx = static_cast<SSL_CTX*>(ssl_ctx);
  const auto* s = static_cast<const curl_session*>(user);
  // Verification stays as curl set it (the peer is verified); the callback
  // only looks at what it refuses.
  SSL_CTX_set_verify(ctx, SSL_CTX_get_verify_mode(ctx), verify_callback);
  const std::string& ca_file = s->options().ca_file;
  if (!ca_file.empty()) {
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    if (!store || X509_STORE_load_locations(store, ca_file.c_str(), nullptr) != 1)
      return CURLE_SSL_CACERT_BADFILE;
  }
  return CURLE_OK;
}

}  // namespace

std::string transfer_init() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const curl_version_info_data* v = curl_version_info(CURLVERSION_NOW);
  std::string what = std::string("libcurl/") + v->version;
  if (v->ssl_version) what += std::string(" ") + v->ssl_version;
  return what;
}

std::unique_ptr<transfer_session> make_transfer_session(const transfer_options& options) {
  return std::make_unique<curl_session>(options);
}

std::string check_ca_file(const std::string& file) {
  BIO* in = BIO_new_file(file.c_str(), "rb");
  if (!in) return "cannot read the CA file " + file;
  int count = 0;
  while (X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr)) {
    X509_free(cert);
    ++count;
  }
  BIO_free(in);
  ERR_clear_error();  // the end of the file is an error to OpenSSL: not news
  if (count == 0) return "the CA file " + file + " holds no PEM certificate";
  return {};
}

}  // namespace fetch
