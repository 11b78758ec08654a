#pragma once

// A peer on 127.0.0.1 for the targets whose input reaches the client through a real socket:
// it accepts one connection, sends the bytes it was given, ends its sending side (so the client
// sees the end of the stream instead of waiting), then reads until the client closes.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

namespace fuzz {

class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::string bytes) {
    thread_ = std::thread([bytes = std::move(bytes)] { serve(bytes); });
  }
  ~LoopbackPeer() { thread_.join(); }
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  // host:port of the listening socket, which lives as long as the process (one per input would
  // use up the port range within a run).
  static std::string address() { return "127.0.0.1:" + std::to_string(port()); }

 private:
  static int listener() {
    static const int fd = [] {
      int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::listen(s, 16) != 0) {
        std::abort();
      }
      return s;
    }();
    return fd;
  }

  static int port() {
    sockaddr_in addr{};
    socklen_t length = sizeof addr;
    ::getsockname(listener(), reinterpret_cast<sockaddr*>(&addr), &length);
    return ntohs(addr.sin_port);
  }

  static void serve(std::string_view bytes) {
    // A client that never came (its connect failed) must not keep the input waiting.
    pollfd ready{listener(), POLLIN, 0};
    if (::poll(&ready, 1, 10000) != 1) return;
    int fd = ::accept4(listener(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    while (!bytes.empty()) {
      ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) break;  // the client gave up early
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    ::shutdown(fd, SHUT_WR);
    char sink[4096];
    while (::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
  }

  std::thread thread_;
};

}  // namespace fuzz
