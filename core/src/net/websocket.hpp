#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/header.hpp"
#include "net/ws_error.hpp"
#include "result.hpp"

namespace tellaro::net {

class SocketStream;

// A request the caller builds whole: the URL and every header of the opening handshake
// (Host and Sec-WebSocket-Key included), sent exactly in this order and nothing more.
struct WsRequest {
  std::string url;  // ws:// or wss://
  HeaderList headers;
};

struct WsOptions {
  std::size_t max_message_size = 64u << 20;
  // Bounds the TCP connect, TLS and the opening handshake together, as long as an HTTP request
  // may take.
  std::chrono::milliseconds connect_limit = std::chrono::seconds(30);
  std::string ca_file;  // certificates to trust instead of the system store (tests)
};

enum class WsMessageKind { Text, Binary, Ping, Pong, Close };

struct WsMessage {
  WsMessageKind kind = WsMessageKind::Text;
  std::string payload;                      // text, data, or the ping or pong payload
  std::optional<std::uint16_t> close_code;  // Close only; none when the frame had no code
  std::string close_reason;
};

// An RFC 6455 client on a blocking socket. Reads return one message at a time. The read time
// limit is a limit on silence: a read times out once no byte has come for that long, so a
// message still arriving keeps it going; a deadline given to a read bounds it as a whole. A
// time-out keeps any partial frame for the next read. A ping is answered by the client itself
// before its next read or send, unless the caller sends a pong first. A Close from the server is
// answered with a Close; afterwards everything fails with kind Closed. A Close between the
// fragments of a message is read as an Io failure instead: that message is lost. A write that
// fails (a peer that has gone) ends the sending, not the reading: what had arrived is still
// read, a Close in it included, and a read gives the write's failure only once nothing more
// can be read. One thread at a time.
class WebSocket {
 public:
  // Resolves, connects (TLS for wss://), sends the handshake and checks the 101 reply and its
  // Sec-WebSocket-Accept against the request's Sec-WebSocket-Key, all within the connect limit
  // (past it: a Connect, Tls or Handshake error of io kind TimedOut).
  static Result<WebSocket, WsError> connect(const WsRequest& request, WsOptions options = {});

  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  // The next whole message (fragments joined; text checked to be UTF-8), or a failure. Past the
  // deadline the read times out however fast the bytes come.
  Result<WsMessage, WsError> read(
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
  // Bytes received so far: a mark for caught_up().
  std::uint64_t bytes_received() const;
  // True once every message that had begun within the first `mark` bytes received has been
  // read whole; false while one of them is still arriving.
  bool caught_up(std::uint64_t mark) const;
  // Bytes up to the end of the last message read whole (control frames included).
  std::uint64_t bytes_settled() const;
  // Called on the reading thread each time bytes come in, with bytes_received(): a read still
  // under way can tell others that a message is arriving.
  void on_received(std::function<void(std::uint64_t)> listener);
  Result<void, WsError> send_text(std::string_view text);
  Result<void, WsError> send_pong(std::string_view payload);
  // Sends a Close without a status code and returns without waiting for the answer.
  Result<void, WsError> close();
  // How long a read waits for a byte; none: without limit. Takes effect from the next read.
  Result<void, WsError> set_read_timeout(std::optional<std::chrono::milliseconds> limit);

 private:
  struct State;
  explicit WebSocket(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace tellaro::net
