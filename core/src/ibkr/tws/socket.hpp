#pragma once

#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"

namespace tellaro::ibkr::tws {

// One blocking TCP connection. Reads and writes may come from different threads; shutdown()
// wakes a blocked read.
class Socket {
 public:
  // `address` is host:port; the host may be a name or a numeric address.
  static TwsResult<Socket> connect(const std::string& address);

  Socket() = default;
  Socket(Socket&& other) noexcept;
  Socket& operator=(Socket&& other) noexcept;
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket();

  TwsResult<void> send_all(std::string_view bytes);
  // Appends what arrived to `buffer`; an error at the end of the stream.
  TwsResult<void> receive(std::string& buffer);
  void shutdown();
  // A limit on each receive; zero lifts it.
  void set_receive_limit(int milliseconds);

 private:
  explicit Socket(int fd) : fd_(fd) {}
  int fd_ = -1;
};

}  // namespace tellaro::ibkr::tws
