#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tellaro::net {

// An operating-system failure of a socket: its errno value. Each user words it its own way.
struct SocketError {
  int code = 0;
  std::string text() const;
};

// Why a connect failed: the name did not resolve (code is a getaddrinfo code), or no address
// took the connection (code is the errno value of the last one tried; ETIMEDOUT once the
// deadline passed).
struct ConnectError {
  bool resolving = false;
  int code = 0;
  std::string text() const;
};

// One blocking TCP connection (TCP_NODELAY, close-on-exec). Sends never raise SIGPIPE. One
// thread may send while another receives; shutdown() from any thread wakes a blocked receive.
class TcpSocket {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  // `host` is a name or a numeric address. Tries each address the name resolves to; with a
  // deadline the attempts end once it passes (name resolution keeps the resolver's own limits).
  static Result<TcpSocket, ConnectError> connect(const std::string& host, const std::string& port,
                                                 std::optional<Deadline> deadline);

  TcpSocket() = default;
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket();

  int fd() const { return fd_; }

  // Some bytes, or 0 at the end of the stream. A passed receive limit gives EAGAIN.
  Result<std::size_t, SocketError> receive_some(char* data, std::size_t size);
  Result<void, SocketError> send_all(std::string_view bytes);
  // A limit on each receive; none lifts it.
  Result<void, SocketError> set_receive_limit(std::optional<std::chrono::milliseconds> limit);
  // Bounds each receive and send until the deadline; none lifts both limits. False once it
  // passed.
  bool limit_until(std::optional<Deadline> deadline);
  // Ends both directions; the descriptor stays open until the socket is released.
  void shutdown();

 private:
  explicit TcpSocket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tellaro::net
