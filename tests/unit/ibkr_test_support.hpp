#pragma once

// Shared pieces of the Interactive Brokers tests: what the simulator has received, the stock
// contracts the tests serve, and an address that refuses connections.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "tws_sim.hpp"

namespace tellaro::ibkr::testing {

// A client connected to the simulator with this client id, or null (and a failure) if none.
inline std::shared_ptr<tws::Client> connect_client(const sim::TwsSim& server, int32_t client_id) {
  auto client = tws::Client::connect(server.address(), client_id);
  if (!client) ADD_FAILURE() << client.error().text;
  return client ? client.value() : nullptr;
}

// The messages with this id that the simulator has received.
inline std::vector<sim::Fields> received(const sim::TwsSim& server, const std::string& id) {
  std::vector<sim::Fields> out;
  for (auto& m : server.received()) {
    if (!m.empty() && m[0] == id) out.push_back(m);
  }
  return out;
}

inline sim::msg::SimContract stock(int32_t con_id, const std::string& symbol) {
  sim::msg::SimContract c;
  c.con_id = con_id;
  c.symbol = symbol;
  return c;
}

// Runs `call` on a thread of its own and gives its result. When the call is still waiting after
// `limit`, the test fails and `unstick` runs, which must end the wait (say, by dropping the
// simulator's clients), so that a wait without end fails its test instead of hanging it.
template <class Call>
auto returns_within(std::chrono::milliseconds limit, Call call,
                    const std::function<void()>& unstick) {
  using R = decltype(call());
  std::promise<R> promise;
  std::future<R> future = promise.get_future();
  std::thread worker([&] { promise.set_value(call()); });
  if (future.wait_for(limit) != std::future_status::ready) {
    ADD_FAILURE() << "still waiting after " << limit.count() << " ms";
    unstick();
  }
  worker.join();
  return future.get();
}

// A loopback address that refuses every connection: a bound socket that never listens keeps its
// port taken. The address is empty when no port could be had.
class RefusingAddress {
 public:
  RefusingAddress() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    address_ = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  }
  ~RefusingAddress() {
    if (fd_ >= 0) ::close(fd_);
  }
  RefusingAddress(const RefusingAddress&) = delete;
  RefusingAddress& operator=(const RefusingAddress&) = delete;

  const std::string& address() const { return address_; }

 private:
  int fd_;
  std::string address_;
};

}  // namespace tellaro::ibkr::testing
