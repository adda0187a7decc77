// The broker connection through rabbitmq-c (broker.h).
#include "broker.h"

#include <amqp.h>
#include <amqp_ssl_socket.h>
#include <amqp_tcp_socket.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace listener {

namespace {

// The certificate the last handshake's verification refused, and why; set by
// OpenSSL's verify callback on the thread that opens the connection.
thread_local std::string refused_certificate;

int remember_refusal(int ok, X509_STORE_CTX* store) {
  if (!ok && refused_certificate.empty()) {
    char subject[256] = "?";
    if (X509* cert = X509_STORE_CTX_get_current_cert(store))
      X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof subject);
    refused_certificate = std::string(subject) + ": " +
                          X509_verify_cert_error_string(X509_STORE_CTX_get_error(store));
  }
  return ok;
}

std::string reply_words(const amqp_rpc_reply_t& r) {
  if (r.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION) return amqp_error_string2(r.library_error);
  if (r.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION) {
    if (r.reply.id == AMQP_CONNECTION_CLOSE_METHOD || r.reply.id == AMQP_CHANNEL_CLOSE_METHOD) {
      const auto* m = static_cast<amqp_connection_close_t*>(r.reply.decoded);
      return "the broker closed with " + std::to_string(m->reply_code) + " " +
             std::string(static_cast<const char*>(m->reply_text.bytes), m->reply_text.len);
    }
    return "the broker answered with method " + std::to_string(r.reply.id);
  }
  return "no answer";
}

}  // namespace

struct broker_connection::state {
  amqp_connection_state_t conn = nullptr;
  bool open = false;
  std::string queue;
};

broker_connection::broker_connection() : state_(std::make_unique<state>()) {}
broker_connection::~broker_connection() { close(); }
bool broker_connection::is_open() const { return state_->open; }

void broker_connection::close() {
  if (!state_->conn) return;
  if (state_->open) {
    amqp_channel_close(state_->conn, 1, AMQP_REPLY_SUCCESS);
    amqp_connection_close(state_->conn, AMQP_REPLY_SUCCESS);
  }
  amqp_destroy_connection(state_->conn);
  state_->conn = nullptr;
  state_->open = false;
}

namespace {

amqp_socket_t* make_socket(amqp_connection_state_t conn, const broker_address& address,
                           const std::string& ca_file, std::string& cause) {
  if (!address.tls) return amqp_tcp_socket_new(conn);
  amqp_socket_t* socket = amqp_ssl_socket_new(conn);
  if (!socket) return cause = "cannot set up TLS", nullptr;
  auto* ctx = static_cast<SSL_CTX*>(amqp_ssl_socket_get_context(socket));
  SSL_CTX_set_default_verify_paths(ctx);
  if (!ca_file.empty() && amqp_ssl_socket_set_cacert(socket, ca_file.c_str()) != AMQP_STATUS_OK) {
    cause = "cannot read the CA file " + ca_file;
    return nullptr;
  }
  amqp_ssl_socket_set_verify_peer(socket, 1);
  amqp_ssl_socket_set_verify_hostname(socket, 1);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, remember_refusal);
  return socket;
}

}  // namespace

broker_fault broker_connection::open(const broker_address& address, const std::string& ca_file,
                                     int heartbeat_s, std::string& cause) {
  close();
  state_->conn = amqp_new_connection();
  amqp_connection_state_t conn = state_->conn;
  amqp_socket_t* socket = make_socket(conn, address, ca_file, cause);
  if (!socket) return broker_fault::lost;
  struct timeval wait {15, 0};
  amqp_set_handshake_timeout(conn, &wait);
  amqp_set_rpc_timeout(conn, &wait);
  refused_certificate.clear();
  const int status = amqp_socket_open_noblock(socket, address.host.c_str(), address.port, &wait);
  if (status != AMQP_STATUS_OK) {
    const bool certificate = !refused_certificate.empty() ||
                             status == AMQP_STATUS_SSL_PEER_VERIFY_FAILED ||
                             status == AMQP_STATUS_SSL_HOSTNAME_VERIFY_FAILED;
    cause = certificate && !refused_certificate.empty() ? refused_certificate
            : status == AMQP_STATUS_SSL_HOSTNAME_VERIFY_FAILED
                ? "the certificate is not for " + address.host
                : std::string(amqp_error_string2(status));
    return certificate ? broker_fault::certificate_refused : broker_fault::lost;
  }
  // Acknowledgements are small writes: sent at once, not held back for more.
  const int one = 1;
  setsockopt(amqp_get_sockfd(conn), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const amqp_rpc_reply_t login =
      amqp_login(conn, address.vhost.c_str(), 0, 131072, heartbeat_s, AMQP_SASL_METHOD_PLAIN,
                 address.user.c_str(), address.password.c_str());
  if (login.reply_type != AMQP_RESPONSE_NORMAL) {
    cause = reply_words(login);
    const bool refused =
        (login.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION &&
         login.reply.id == AMQP_CONNECTION_CLOSE_METHOD &&
         static_cast<amqp_connection_close_t*>(login.reply.decoded)->reply_code == 403) ||
        (login.reply_type == AMQP_RESPONSE_LIBRARY_EXCEPTION &&
         login.library_error == AMQP_STATUS_CONNECTION_CLOSED);
    return refused ? broker_fault::login_refused : broker_fault::lost;
  }
  amqp_channel_open(conn, 1);
  const amqp_rpc_reply_t channel = amqp_get_rpc_reply(conn);
  if (channel.reply_type != AMQP_RESPONSE_NORMAL) {
    cause = "cannot open a channel: " + reply_words(channel);
    return broker_fault::lost;
  }
  state_->open = true;
  return broker_fault::none;
}

namespace {

broker_fault rpc_fault(amqp_connection_state_t conn, const std::string& what, std::string& cause,
                       bool& open) {
  const amqp_rpc_reply_t r = amqp_get_rpc_reply(conn);
  if (r.reply_type == AMQP_RESPONSE_NORMAL) return broker_fault::none;
  cause = what + ": " + reply_words(r);
  open = false;  // a refused method closes the channel: the connection starts again
  if (r.reply_type == AMQP_RESPONSE_SERVER_EXCEPTION && r.reply.id == AMQP_CHANNEL_CLOSE_METHOD &&
      static_cast<amqp_channel_close_t*>(r.reply.decoded)->reply_code == 403)
    return broker_fault::login_refused;
  return broker_fault::lost;
}

}  // namespace

broker_fault broker_connection::subscribe(const std::string& queue,
                                          const std::vector<std::string>& keys, int prefetch,
                                          std::string& cause) {
  amqp_connection_state_t conn = state_->conn;
  bool& open = state_->open;
  amqp_queue_declare(conn, 1, amqp_cstring_bytes(queue.c_str()), 0, 1, 0, 0, amqp_empty_table);
  if (auto f = rpc_fault(conn, "cannot declare the queue " + queue, cause, open); f != broker_fault::none)
    return f;
  state_->queue = queue;
  if (auto f = rebind(queue, keys, {}, cause); f != broker_fault::none) return f;
  amqp_basic_qos(conn, 1, 0, static_cast<std::uint16_t>(prefetch), 0);
  if (auto f = rpc_fault(conn, "cannot set the prefetch", cause, open); f != broker_fault::none)
    return f;
  amqp_basic_consume(conn, 1, amqp_cstring_bytes(queue.c_str()), amqp_empty_bytes, 0, 0, 0,
                     amqp_empty_table);
  return rpc_fault(conn, "cannot consume from " + queue, cause, open);
}

broker_fault broker_connection::rebind(const std::string& queue, const std::vector<std::string>& add,
                                       const std::vector<std::string>& remove, std::string& cause) {
  amqp_connection_state_t conn = state_->conn;
  for (const std::string& key : add) {
    amqp_queue_bind(conn, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes(exchange_name),
                    amqp_cstring_bytes(key.c_str()), amqp_empty_table);
    if (auto f = rpc_fault(conn, "cannot bind " + key, cause, state_->open); f != broker_fault::none)
      return f;
  }
  for (const std::string& key : remove) {
    amqp_queue_unbind(conn, 1, amqp_cstring_bytes(queue.c_str()), amqp_cstring_bytes(exchange_name),
                      amqp_cstring_bytes(key.c_str()), amqp_empty_table);
    if (auto f = rpc_fault(conn, "cannot unbind " + key, cause, state_->open); f != broker_fault::none)
      return f;
  }
  return broker_fault::none;
}

namespace {

header_list string_headers(const amqp_basic_properties_t& p) {
  header_list headers;
  if (!(p._flags & AMQP_BASIC_HEADERS_FLAG)) return headers;
  for (int i = 0; i < p.headers.num_entries; ++i) {
    const amqp_table_entry_t& e = p.headers.entries[i];
    const std::string key(static_cast<const char*>(e.key.bytes), e.key.len);
    if (e.value.kind == AMQP_FIELD_KIND_UTF8 || e.value.kind == AMQP_FIELD_KIND_BYTES)
      headers.emplace_back(key, std::string(static_cast<const char*>(e.value.value.bytes.bytes),
                                            e.value.value.bytes.len));
  }
  return headers;
}

}  // namespace

namespace {

std::string bytes_text(const amqp_bytes_t& b) {
  return std::string(static_cast<const char*>(b.bytes), b.len);
}

// The next frame of the channel, waiting at most `wait`; the status of the wait.
int frame_within(amqp_connection_state_t conn, amqp_frame_t& frame, std::chrono::milliseconds wait) {
  struct timeval tv {
    static_cast<long>(wait.count() / 1000), static_cast<long>(wait.count() % 1000) * 1000
  };
  return amqp_simple_wait_frame_noblock(conn, &frame, &tv);
}

// A delivery's header and body frames, after its method frame. A body larger
// than the largest message taken is read through and not kept: only its size.
int read_content(amqp_connection_state_t conn, delivery& d) {
  amqp_frame_t frame;
  constexpr std::chrono::milliseconds content_wait{30000};
  int status = frame_within(conn, frame, content_wait);
  if (status != AMQP_STATUS_OK) return status;
  if (frame.frame_type != AMQP_FRAME_HEADER) return AMQP_STATUS_UNEXPECTED_STATE;
  d.body_size = frame.payload.properties.body_size;
  d.headers = string_headers(*static_cast<amqp_basic_properties_t*>(frame.payload.properties.decoded));
  const bool kept = d.body_size <= largest_message;
  if (kept) d.body.reserve(static_cast<std::size_t>(d.body_size));
  for (std::uint64_t received = 0; received < d.body_size;) {
    status = frame_within(conn, frame, content_wait);
    if (status != AMQP_STATUS_OK) return status;
    if (frame.frame_type != AMQP_FRAME_BODY) return AMQP_STATUS_UNEXPECTED_STATE;
    received += frame.payload.body_fragment.len;
    if (kept) d.body += bytes_text(frame.payload.body_fragment);
    amqp_maybe_release_buffers_on_channel(conn, 1);
  }
  return AMQP_STATUS_OK;
}

}  // namespace

std::optional<delivery> broker_connection::next(std::chrono::milliseconds wait, broker_fault& fault,
                                                std::string& cause) {
  fault = broker_fault::none;
  amqp_connection_state_t conn = state_->conn;
  amqp_maybe_release_buffers(conn);
  amqp_frame_t frame;
  int status = frame_within(conn, frame, wait);
  if (status == AMQP_STATUS_TIMEOUT) return std::nullopt;
  if (status == AMQP_STATUS_OK && frame.frame_type == AMQP_FRAME_METHOD) {
    const amqp_method_number_t id = frame.payload.method.id;
    if (id == AMQP_BASIC_DELIVER_METHOD) {
      const auto* m = static_cast<amqp_basic_deliver_t*>(frame.payload.method.decoded);
      delivery d;
      d.tag = m->delivery_tag;
      d.redelivered = m->redelivered != 0;
      d.topic = bytes_text(m->routing_key);
      status = read_content(conn, d);
      if (status == AMQP_STATUS_OK) return d;
    } else if (id == AMQP_CONNECTION_CLOSE_METHOD || id == AMQP_CHANNEL_CLOSE_METHOD) {
      const auto* m = static_cast<amqp_connection_close_t*>(frame.payload.method.decoded);
      cause = "the broker closed the connection: " + std::to_string(m->reply_code) + " " +
              bytes_text(m->reply_text);
    } else {
      return std::nullopt;  // basic.consume-ok and the like
    }
  }
  if (cause.empty()) cause = amqp_error_string2(status);
  state_->open = false;
  fault = broker_fault::lost;
  return std::nullopt;
}

broker_fault broker_connection::acknowledge(std::uint64_t tag, std::string& cause) {
  const int status = amqp_basic_ack(state_->conn, 1, tag, 0);
  if (status == AMQP_STATUS_OK) return broker_fault::none;
  cause = std::string("cannot acknowledge: ") + amqp_error_string2(status);
  state_->open = false;
  return broker_fault::lost;
}

}  // namespace listener
