/*
 * Adapts the shared TCP socket to this client by turning its error codes into a TwsErrorKind and a
 * message. A connection is made first, and the socket it returns is then passed to the send and
 * receive functions, which keep no state of their own. Callers can branch on the kind, while the
 * text is for people to read.
 */
#include "ibkr/tws/transport.hpp"

#include <cerrno>

namespace tellaro::ibkr::tws {

TwsResult<net::TcpSocket> connect_socket(const std::string& address,
                                         std::optional<net::TcpSocket::Deadline> deadline) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos) {
    return TwsError{TwsErrorKind::ConnectFailed, "No connection: no port in " + address};
  }
  // "[::1]:7000" splits at its last colon into "[::1]" and "7000", and the host then loses its
  // brackets.
  std::string host = address.substr(0, colon);
  std::string port = address.substr(colon + 1);
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  auto connected = net::TcpSocket::connect(host, port, deadline);
  if (connected) return std::move(connected).value();
  const net::ConnectError& e = connected.error();
  // A resolver failure is sorted out before e.code is compared with errno values, so it is always
  // ConnectFailed.
  if (e.resolving) {
    return TwsError{TwsErrorKind::ConnectFailed,
                    "No connection: cannot resolve " + address + ": " + e.text()};
  }
  const TwsErrorKind kind = e.code == ECONNREFUSED ? TwsErrorKind::ConnectRefused
                            : e.code == ETIMEDOUT  ? TwsErrorKind::TimedOut
                                                   : TwsErrorKind::ConnectFailed;
  return TwsError{kind, "connect to " + address + ": " + e.text()};
}

TwsResult<void> send_bytes(net::TcpSocket& socket, std::string_view bytes) {
  auto sent = socket.send_all(bytes);
  if (sent) return {};
  const int code = sent.error().code;
  // EPIPE means this side can no longer write, so it counts as Closed, while ECONNRESET stays
  // apart as Reset. EAGAIN and EWOULDBLOCK count as a timeout.
  const TwsErrorKind kind = code == ECONNRESET                      ? TwsErrorKind::Reset
                            : code == EPIPE                         ? TwsErrorKind::Closed
                            : code == EAGAIN || code == EWOULDBLOCK ? TwsErrorKind::TimedOut
                                                                    : TwsErrorKind::Io;
  return TwsError{kind, "send: " + sent.error().text()};
}

TwsResult<void> receive_into(net::TcpSocket& socket, std::string& buffer) {
  char chunk[8192];
  auto got = socket.receive_some(chunk, sizeof chunk);
  // A successful read of zero bytes is the peer's orderly end of stream, so it falls through to
  // the Closed error below. The buffer is left untouched on every failure.
  if (got && got.value() > 0) {
    buffer.append(chunk, got.value());
    return {};
  }
  if (got) return TwsError{TwsErrorKind::Closed, "connection closed by TWS"};
  const int code = got.error().code;
  if (code == EAGAIN || code == EWOULDBLOCK) {
    return TwsError{TwsErrorKind::TimedOut, "timed out waiting for TWS"};
  }
  if (code == ECONNRESET) return TwsError{TwsErrorKind::Reset, "connection reset by TWS"};
  return TwsError{TwsErrorKind::Io, "receive: " + got.error().text()};
}

}  // namespace tellaro::ibkr::tws
