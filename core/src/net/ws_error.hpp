#pragma once

#include <string>

#include "error.hpp"

namespace tellaro::net {

enum class WsErrorKind {
  Request,    // the request cannot be sent as given (URL, header)
  Connect,    // name resolution or TCP
  Tls,        // TLS handshake or certificate check
  Handshake,  // the server did not switch to the WebSocket protocol
  Io,         // the socket failed; io_kind tells time-outs apart
  Protocol,   // the server broke RFC 6455
  Capacity,   // a message past the size limit
  Closed,     // the connection was closed already
};

// A failure of the WebSocket client; text is its display text.
struct WsError {
  WsErrorKind kind = WsErrorKind::Io;
  IoKind io_kind = IoKind::Other;
  std::string text;

  // The read time limit passed without a whole message; the connection stays usable.
  bool timed_out() const {
    return kind == WsErrorKind::Io &&
           (io_kind == IoKind::TimedOut || io_kind == IoKind::WouldBlock);
  }
};

// The core's WebSocket error holding the failure's display text.
inline BrokerError websocket_error(const WsError& error) {
  return BrokerError::websocket(error.text);
}

}  // namespace tellaro::net
