#pragma once

// A listener on 127.0.0.1 at a free port whose connections each run on a thread of their own,
// for the HTTP and WebSocket client tests.

#include <sys/socket.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tellaro::net::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A one-way signal between a test and a server thread.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // False when the gate stayed shut for the whole wait.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

class LoopbackServer {
 public:
  using Session = std::function<void(tcp::socket&)>;

  explicit LoopbackServer(Session session)
      : session_(std::move(session)),
        acceptor_(ioc_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    port_ = acceptor_.local_endpoint().port();
    accept_thread_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() { stop(); }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }

  // Wakes stalled sessions, cuts every connection and waits for all threads.
  void stop() {
    {
      std::lock_guard lock(mu_);
      if (stopping_) return;
      stopping_ = true;
      cv_.notify_all();
      ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
      for (int fd : live_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    accept_thread_.join();
    for (auto& t : sessions_) t.join();
  }

  // Sleeps for limit unless the server stops first; true when it is stopping.
  bool sleep_unless_stopped(std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return stopping_; });
  }

  // What the sessions threw, if anything.
  std::vector<std::string> errors() const {
    std::lock_guard lock(mu_);
    return errors_;
  }

 private:
  void accept_loop() {
    for (;;) {
      tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      std::lock_guard lock(mu_);
      if (ec || stopping_) return;
      live_fds_.push_back(socket.native_handle());
      sessions_.emplace_back([this, s = std::move(socket)]() mutable { run_session(s); });
    }
  }

  void run_session(tcp::socket& socket) {
    try {
      session_(socket);
    } catch (const std::exception& e) {
      std::lock_guard lock(mu_);
      if (!stopping_) errors_.push_back(e.what());
    }
    // Forget the descriptor before it closes, so stop() never shuts a reused number.
    std::lock_guard lock(mu_);
    live_fds_.erase(std::remove(live_fds_.begin(), live_fds_.end(), socket.native_handle()),
                    live_fds_.end());
    boost::system::error_code ignored;
    socket.close(ignored);
  }

  Session session_;
  asio::io_context ioc_;
  tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread accept_thread_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::vector<int> live_fds_;
  std::vector<std::thread> sessions_;
  std::vector<std::string> errors_;
};

}  // namespace tellaro::net::testing
