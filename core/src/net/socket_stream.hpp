#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/tcp_socket.hpp"
#include "net/ws_error.hpp"
#include "net/ws_url.hpp"
#include "result.hpp"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace tellaro::net {

// A blocking TCP connection, with TLS for wss:// URLs (peer and host name verified, SNI,
// TLS 1.2 or later). The read time limit is a limit on silence: each receive waits that long
// for a byte, also inside a TLS record.
class SocketStream {
 public:
  using Deadline = std::chrono::steady_clock::time_point;
  // What each receive sees: the descriptor, the read time limit, and the deadline of the read
  // under way.
  struct Receiver {
    int fd = -1;
    std::optional<std::chrono::milliseconds> silence;
    std::optional<Deadline> deadline;
  };

  // ca_file: the certificates to trust instead of the system store (tests); empty for the store.
  // The TCP connect and the TLS handshake end with a Connect or Tls error of io kind TimedOut
  // once the deadline passes (name resolution is left to the resolver's own limits).
  static Result<std::unique_ptr<SocketStream>, WsError> open(const WsUrl& url,
                                                             const std::string& ca_file,
                                                             Deadline deadline);
  ~SocketStream();
  SocketStream(const SocketStream&) = delete;
  SocketStream& operator=(const SocketStream&) = delete;

  // Some bytes, or 0 at the end of the stream. A read time limit that passes without a byte, or
  // a passed deadline, gives an Io error of kind WouldBlock and leaves the stream usable. The
  // deadline bounds the whole call however the peer sends, a TLS record's bytes included.
  Result<std::size_t, WsError> read_some(char* data, std::size_t size,
                                         std::optional<Deadline> deadline = std::nullopt);
  Result<void, WsError> write_all(std::string_view bytes);
  // How long a receive waits for a byte; none: without limit.
  Result<void, WsError> set_read_timeout(std::optional<std::chrono::milliseconds> limit);
  // Bounds each read and write until the deadline; none lifts both limits. False once it passed.
  bool limit_until(std::optional<Deadline> deadline);

 private:
  explicit SocketStream(TcpSocket socket) : socket_(std::move(socket)) {}
  Result<void, WsError> start_tls(const std::string& host, const std::string& ca_file,
                                  Deadline deadline);

  TcpSocket socket_;
  Receiver receiver_;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
};

}  // namespace tellaro::net
