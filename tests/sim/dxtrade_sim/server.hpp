// The listening socket and the thread that runs every session of the simulator.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <thread>

namespace tellaro::sim {

class SimCore;

class Server {
 public:
  Server(SimCore& core, std::uint16_t port);  // binds 127.0.0.1; throws when it cannot
  ~Server();                                  // stops the thread and drops every session
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::uint16_t port() const { return port_; }
  // Runs `task` on the simulator's thread.
  void post(std::function<void()> task);

 private:
  SimCore& core_;
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace tellaro::sim
