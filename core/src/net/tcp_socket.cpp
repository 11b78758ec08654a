/*
 * Owns a TCP descriptor and offers blocking connect, receive and send with optional time limits.
 * connect() resolves the host, tries the addresses in turn through connect_before() and wraps the
 * first descriptor that connects. Ownership then moves with the object, and -1 marks one that owns
 * nothing. Later limits are kernel socket options, so one that expires comes back from
 * receive_some() or send_all() as an EAGAIN error.
 */
#include "net/tcp_socket.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace tellaro::net {

namespace {

std::string os_error_text(int err) {
  char buffer[256];
  return strerror_r(err, buffer, sizeof buffer);  // GNU form: returns the text
}

// Connects a fresh socket, within the deadline when there is one; the socket is left blocking.
// 0 or an errno value.
int connect_before(int fd, const addrinfo& a, std::optional<TcpSocket::Deadline> deadline) {
  const int flags = ::fcntl(fd, F_GETFL);
  // Non-blocking only while connecting, so that poll can bound the wait. A failure return may
  // leave it so, since the caller then closes the descriptor.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return errno;
  int rc;
  do {
    rc = ::connect(fd, a.ai_addr, a.ai_addrlen);
  } while (rc != 0 && errno == EINTR);
  int err = rc == 0 ? 0 : errno;
  // err stays EINPROGRESS through interrupted or empty polls, which keeps the loop going; SO_ERROR
  // then replaces it with 0 or the reason for the failure.
  while (err == EINPROGRESS) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) return ETIMEDOUT;
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 60'000));
    }
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, wait_ms);
    if (ready < 0 && errno != EINTR) return errno;
    if (ready <= 0) continue;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return errno;
  }
  if (err != 0) return err;
  if (::fcntl(fd, F_SETFL, flags) != 0) return errno;
  return 0;
}

// 1'500'000 microseconds become 1 s and 500'000 microseconds.
timeval to_timeval(std::chrono::microseconds span) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(span.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(span.count() % 1'000'000);
  return tv;
}

}  // namespace

std::string SocketError::text() const { return os_error_text(code); }

std::string ConnectError::text() const {
  // Resolver codes and errno values are separate number ranges, so resolving decides which table
  // gives the text.
  return resolving ? std::string(gai_strerror(code)) : os_error_text(code);
}

Result<TcpSocket, ConnectError> TcpSocket::connect(const std::string& host, const std::string& port,
                                                   std::optional<Deadline> deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found); rc != 0) {
    return ConnectError{true, rc};
  }
  int fd = -1;
  // Each attempt overwrites this, so the error returned is that of the last address tried.
  int last_error = ECONNREFUSED;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    last_error = connect_before(fd, *a, deadline);
    if (last_error == 0) break;
    ::close(fd);
    // Tells the test after the loop that this address gave no connection.
    fd = -1;
    // A passed deadline leaves no time for the other addresses.
    if (last_error == ETIMEDOUT && deadline) break;
  }
  ::freeaddrinfo(found);
  if (fd < 0) return ConnectError{false, last_error};
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return TcpSocket(fd);
}

// The source is left with -1, so only one object closes the descriptor.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

TcpSocket::~TcpSocket() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::size_t, SocketError> TcpSocket::receive_some(char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_, data, size, 0);
    // Zero means that the peer has finished sending, unless size was 0.
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    return SocketError{errno};
  }
}

Result<void, SocketError> TcpSocket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Earlier rounds may already have sent part of the bytes, and the error does not say how
      // many.
      return SocketError{errno};
    }
    // send may accept fewer bytes than offered; the next round offers the rest.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void, SocketError> TcpSocket::set_receive_limit(
    std::optional<std::chrono::milliseconds> limit) {
  // A zero timeval removes the limit, which is how none is passed on.
  const timeval tv = limit ? to_timeval(*limit) : timeval{};
  if (::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0) return SocketError{errno};
  return {};
}

bool TcpSocket::limit_until(std::optional<Deadline> deadline) {
  timeval tv{};
  if (deadline) {
    auto left =
        std::chrono::ceil<std::chrono::microseconds>(*deadline - std::chrono::steady_clock::now());
    // Refused before the conversion, because a zero timeval would lift the limit instead of ending
    // the wait. Rounding up keeps a remainder under a microsecond from becoming that zero.
    if (left.count() <= 0) return false;
    tv = to_timeval(left);
  }
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  return true;
}

void TcpSocket::shutdown() {
  // Ends both directions but keeps the descriptor, so a receive blocked in another thread returns
  // while the number cannot yet be reused; the destructor closes it.
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tellaro::net
