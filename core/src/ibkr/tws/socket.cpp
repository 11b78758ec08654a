/*
 * Opens a blocking TCP connection by trying the resolved addresses in turn, then moves raw bytes
 * over it. The descriptor has one owner at a time: -1 marks an object without one, and moves and
 * destruction keep to that so it is closed once. Failures come back as a TwsError carrying text.
 * Message borders are unknown here, so one receive may deliver part of a message or several.
 */
#include "ibkr/tws/socket.hpp"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tellaro::ibkr::tws {

namespace {

TwsError os_error(const std::string& what, int code) {
  return TwsError{what + ": " + std::strerror(code)};
}

}  // namespace

TwsResult<Socket> Socket::connect(const std::string& address) {
  // The last colon separates the port, so "[::1]:7000" gives host "[::1]" and port "7000"; the
  // brackets come off below because the resolver takes the bare "::1".
  auto colon = address.rfind(':');
  if (colon == std::string::npos) return TwsError{"No connection: no port in " + address};
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0)
    return TwsError{"No connection: cannot resolve " + address + ": " + gai_strerror(rc)};
  int last_error = ECONNREFUSED;
  for (addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) {
      ::freeaddrinfo(found);
      // With TCP_NODELAY a small message leaves at once instead of waiting for earlier data to be
      // acknowledged.
      int one = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return Socket(fd);
    }
    // Saved before close(), which may overwrite errno; if every address fails, the last one's
    // error is reported.
    last_error = errno;
    ::close(fd);
  }
  ::freeaddrinfo(found);
  return os_error("connect to " + address, last_error);
}

Socket::Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) ::close(fd_);
}

TwsResult<void> Socket::send_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE that would end
    // the process. The kernel may accept only part of the bytes, hence the loop.
    ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return os_error("send", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return {};
}

TwsResult<void> Socket::receive(std::string& buffer) {
  char chunk[8192];
  while (true) {
    ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
      buffer.append(chunk, static_cast<std::size_t>(got));
      return {};
    }
    if (got == 0) return TwsError{"connection closed by TWS"};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return TwsError{"timed out waiting for TWS"};
    if (errno == ECONNRESET) return TwsError{"connection reset by TWS"};
    return os_error("receive", errno);
  }
}

void Socket::set_receive_limit(int milliseconds) {
  timeval limit{};
  // 1500 ms becomes 1 s and 500000 us, as tv_usec must stay below one million.
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

void Socket::shutdown() {
  // The descriptor stays open until destruction, so its number cannot be reused while another
  // thread is still inside recv().
  if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace tellaro::ibkr::tws
