/*
 * Carries a WebSocket connection's bytes over TCP, or over TLS when the URL is secure. open()
 * connects a TcpSocket and, if needed, runs start_tls(), which gives OpenSSL a custom BIO working
 * on the same descriptor; a null ssl_ later selects the plain path in read_some() and write_all().
 * A read's deadline reaches the BIO through receiver_, set just before the OpenSSL call and
 * cleared right after. TLS reads and writes first clear errno and OpenSSL's error queue, because
 * both are used to judge a failure.
 */
#include "net/socket_stream.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>

namespace tellaro::net {

namespace {

// An expired receive limit and a missed deadline both arrive here as EAGAIN, so callers see
// WouldBlock for either.
WsError io_error(int err) {
  IoKind kind = (err == EAGAIN || err == EWOULDBLOCK) ? IoKind::WouldBlock
                : err == ETIMEDOUT                    ? IoKind::TimedOut
                                                      : IoKind::Other;
  return {WsErrorKind::Io, kind, "I/O error: " + SocketError{err}.text()};
}

// Empties OpenSSL's error queue, joining the entries with "; ", so that nothing stale is left for
// a later call. start_tls() compares against the fallback text, so the two must change together.
std::string tls_error_text() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown TLS failure" : text;
}

// Waits until the socket has bytes to read; false once the deadline has passed first, or the
// silence limit without a byte. A receive after true does not block, so each wait gets only
// what is left of the deadline.
bool readable_before(int fd, SocketStream::Deadline deadline,
                     std::optional<std::chrono::milliseconds> silence) {
  // The nearer limit wins: with a deadline 10 s away and a silence limit of 3 s, the wait ends
  // after 3 s.
  if (silence) deadline = std::min(deadline, std::chrono::steady_clock::now() + *silence);
  for (;;) {
    // Rounded up, so that 0.4 ms left polls for 1 ms instead of counting as already expired.
    auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    // poll takes an int, so a long wait is cut into slices of at most 60 s; an empty slice goes
    // round and measures the time left again.
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
    if (ready > 0) return true;  // readable, or an error or hang-up the receive reports
    if (ready < 0 && errno != EINTR) return true;
  }
}

// A socket BIO that writes with MSG_NOSIGNAL: a peer that has gone must not raise SIGPIPE. Its
// receives keep to the deadline of the read under way.
int bio_write(BIO* bio, const char* data, int size) {
  // OpenSSL reads these flags after a failure, and a stale one would make a real error look like a
  // wait.
  BIO_clear_retry_flags(bio);
  int fd = static_cast<const SocketStream::Receiver*>(BIO_get_data(bio))->fd;
  ssize_t n = ::send(fd, data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    BIO_set_retry_write(bio);
  }
  return static_cast<int>(n);
}

int bio_read(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  const auto* target = static_cast<const SocketStream::Receiver*>(BIO_get_data(bio));
  // Without a deadline there is no poll, and only the socket's own receive limit bounds the recv
  // below.
  if (target->deadline && !readable_before(target->fd, *target->deadline, target->silence)) {
    // Made to look like a receive whose socket limit ran out, so callers handle both the same way.
    errno = EAGAIN;
    BIO_set_retry_read(bio);
    return -1;
  }
  ssize_t n = ::recv(target->fd, data, static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
    BIO_set_retry_read(bio);
  }
  return static_cast<int>(n);
}

// Nothing is buffered here, so a flush has already succeeded; OpenSSL flushes during the handshake
// and would fail on a 0.
long bio_ctrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

BIO_METHOD* socket_bio_method() {
  // Built once, on first use, and shared by all streams for the life of the process.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tellaro socket");
    BIO_meth_set_write(m, bio_write);
    BIO_meth_set_read(m, bio_read);
    BIO_meth_set_ctrl(m, bio_ctrl);
    return m;
  }();
  return method;
}

bool is_ip_literal(const std::string& host) {
  unsigned char buffer[sizeof(in6_addr)];
  return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

}  // namespace

Result<std::unique_ptr<SocketStream>, WsError> SocketStream::open(const WsUrl& url,
                                                                  const std::string& ca_file,
                                                                  Deadline deadline) {
  const std::string port = std::to_string(url.port);
  auto connected = TcpSocket::connect(url.host, port, deadline);
  if (!connected) {
    const ConnectError& e = connected.error();
    // A resolver failure holds a getaddrinfo code, not an errno, so it is handled before the code
    // is compared with ETIMEDOUT.
    if (e.resolving) {
      return WsError{WsErrorKind::Connect, IoKind::Other,
                     "cannot resolve " + url.host + ": " + e.text()};
    }
    const bool timed_out = e.code == ETIMEDOUT;
    return WsError{WsErrorKind::Connect, timed_out ? IoKind::TimedOut : IoKind::Other,
                   "cannot connect to " + url.host + ":" + port + ": " +
                       (timed_out ? std::string("timed out") : e.text())};
  }
  // Owned from here on, so when start_tls() fails the destructor releases the socket and whatever
  // TLS objects exist by then. The heap object also keeps receiver_ at a fixed address for the
  // BIO.
  std::unique_ptr<SocketStream> stream(new SocketStream(std::move(connected).value()));
  if (url.secure) {
    if (auto started = stream->start_tls(url.host, ca_file, deadline); !started) {
      return std::move(started).error();
    }
  }
  return stream;
}

Result<void, WsError> SocketStream::start_tls(const std::string& host, const std::string& ca_file,
                                              Deadline deadline) {
  auto fail = [](std::string text) {
    return WsError{WsErrorKind::Tls, IoKind::Other, "TLS error: " + text};
  };
  ERR_clear_error();
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (ctx_ == nullptr) return fail(tls_error_text());
  SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  // The WebSocket framing detects a cut-off stream by itself.
  SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
  int loaded = ca_file.empty() ? SSL_CTX_set_default_verify_paths(ctx_)
                               : SSL_CTX_load_verify_locations(ctx_, ca_file.c_str(), nullptr);
  if (loaded != 1) return fail("cannot load trusted certificates: " + tls_error_text());

  ssl_ = SSL_new(ctx_);
  if (ssl_ == nullptr) return fail(tls_error_text());
  // SNI carries host names only, so an address is matched against the certificate's IP entries and
  // no SNI name is sent.
  if (is_ip_literal(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl_, host.c_str());
    SSL_set1_host(ssl_, host.c_str());
  }
  BIO* bio = BIO_new(socket_bio_method());
  if (bio == nullptr) return fail(tls_error_text());
  receiver_.fd = socket_.fd();
  BIO_set_data(bio, &receiver_);
  BIO_set_init(bio, 1);
  // One BIO serves both directions and now belongs to ssl_. It has no destroy callback, so freeing
  // it leaves the descriptor to socket_.
  SSL_set_bio(ssl_, bio, bio);

  // Each of the handshake's receives waits only for what is left, so a peer that trickles its
  // records cannot stretch it.
  receiver_.deadline = deadline;
  int rc;
  for (;;) {
    // The BIO's sends do not look at receiver_.deadline, so the socket's own limits are renewed
    // with the time left before each try.
    if (!limit_until(deadline)) {
      receiver_.deadline.reset();
      return WsError{WsErrorKind::Tls, IoKind::TimedOut, "TLS error: handshake timed out"};
    }
    // Cleared so that the test below sees only an errno set by this call.
    errno = 0;
    rc = SSL_connect(ssl_);
    if (rc == 1) break;
    const int err = SSL_get_error(ssl_, rc);
    // A socket limit that ran out shows as a wait for more; the deadline test above decides.
    if ((err != SSL_ERROR_WANT_READ && err != SSL_ERROR_WANT_WRITE) ||
        (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      break;
    }
  }
  // Both handshake limits are lifted, or they would go on bounding the reads and writes that
  // follow.
  receiver_.deadline.reset();
  (void)limit_until(std::nullopt);
  if (rc != 1) {
    // A refused certificate is reported by its own reason, which says more than the general
    // handshake error in the queue.
    long verify = SSL_get_verify_result(ssl_);
    if (verify != X509_V_OK) {
      ERR_clear_error();
      return fail(std::string("certificate verify failed: ") +
                  X509_verify_cert_error_string(verify));
    }
    // Saved before the queue is read, as that may change errno; it serves only when the queue was
    // empty.
    int saved = errno;
    std::string text = tls_error_text();
    if (text == "unknown TLS failure" && saved != 0) text = SocketError{saved}.text();
    return fail("handshake failed: " + text);
  }
  return {};
}

SocketStream::~SocketStream() {
  // TLS goes first: socket_ is destroyed after this body, so close_notify still has an open
  // descriptor.
  if (ssl_ != nullptr) {
    SSL_shutdown(ssl_);  // sends close_notify; does not wait for the peer's
    SSL_free(ssl_);
  }
  if (ctx_ != nullptr) SSL_CTX_free(ctx_);
}

Result<std::size_t, WsError> SocketStream::read_some(char* data, std::size_t size,
                                                     std::optional<Deadline> deadline) {
  for (;;) {
    if (ssl_ == nullptr) {
      // The silence limit is passed along because this poll would otherwise wait until the
      // deadline, past the socket's own receive limit.
      if (deadline && !readable_before(socket_.fd(), *deadline, receiver_.silence)) {
        return io_error(EAGAIN);
      }
      auto got = socket_.receive_some(data, size);
      if (!got) return io_error(got.error().code);
      return got.value();
    }
    ERR_clear_error();
    errno = 0;
    std::size_t got = 0;
    // The BIO checks this on each receive, as a single TLS record may take several.
    receiver_.deadline = deadline;
    const int done = SSL_read_ex(ssl_, data, size, &got);
    receiver_.deadline.reset();
    if (done == 1) return got;
    // SSL_read_ex returns 0 on failure, so 0 is the result to ask about.
    int err = SSL_get_error(ssl_, 0);
    int saved = errno;
    switch (err) {
      case SSL_ERROR_ZERO_RETURN:
        return std::size_t{0};
      case SSL_ERROR_WANT_READ:
        // An interrupted receive is simply tried again; otherwise time ran out, and the stream can
        // still be read later.
        if (saved == EINTR) continue;
        return io_error(EAGAIN);
      case SSL_ERROR_SYSCALL:
        // With no errno there is no failure to name, so this counts as the end of the stream.
        if (saved == 0) return std::size_t{0};
        return io_error(saved);
      default:
        return WsError{WsErrorKind::Tls, IoKind::Other, "TLS error: " + tls_error_text()};
    }
  }
}

Result<void, WsError> SocketStream::write_all(std::string_view bytes) {
  if (ssl_ == nullptr) {
    if (auto sent = socket_.send_all(bytes); !sent) return io_error(sent.error().code);
    return {};
  }
  while (!bytes.empty()) {
    ERR_clear_error();
    errno = 0;
    std::size_t put = 0;
    if (SSL_write_ex(ssl_, bytes.data(), bytes.size(), &put) == 1) {
      bytes.remove_prefix(put);
      continue;
    }
    int err = SSL_get_error(ssl_, 0);
    int saved = errno;
    // bytes is unchanged here, so the retry passes the same data, as OpenSSL requires of a
    // repeated write.
    if ((err == SSL_ERROR_WANT_WRITE || err == SSL_ERROR_WANT_READ) && saved == EINTR) continue;
    if (err == SSL_ERROR_SYSCALL && saved != 0) return io_error(saved);
    return WsError{WsErrorKind::Tls, IoKind::Other, "TLS error: " + tls_error_text()};
  }
  return {};
}

bool SocketStream::limit_until(std::optional<Deadline> deadline) {
  // This sets the same socket receive limit as set_read_timeout(), so the later call wins.
  return socket_.limit_until(deadline);
}

Result<void, WsError> SocketStream::set_read_timeout(
    std::optional<std::chrono::milliseconds> limit) {
  // Zero must be refused, because the socket option takes it to mean no limit.
  if (limit && limit->count() <= 0) {
    return WsError{WsErrorKind::Request, IoKind::Other, "read time limit must be positive"};
  }
  if (auto set = socket_.set_receive_limit(limit); !set) return io_error(set.error().code);
  // Recorded only once the socket has accepted the limit, so that polled and plain receives keep
  // to the same one.
  receiver_.silence = limit;
  return {};
}

}  // namespace tellaro::net
