#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sim_messages.hpp"
#include "sim_wire.hpp"

namespace tellaro::sim {

struct TwsSimOptions {
  // A fault in the answer to one kind of request: the first `after` messages of the answer go
  // out, then the connection is reset, falls silent, or announces a frame of 0xFFFFFFFF bytes
  // (a few of which follow) and falls silent; or (Unended) the rest of that answer, its end of
  // list included, never comes while every other request is still answered.
  struct Cut {
    enum class Kind { Reset, Silent, HugeFrame, Unended };
    int message_id = 0;
    std::size_t after = 0;
    Kind kind = Kind::Reset;
  };

  // 0 lets the system choose.
  int port = 0;
  // Binds the port without listening on it, so every connect is refused.
  bool listen = true;
  // False: listens, but one idle connection fills the backlog and none is accepted, so every
  // later connect gets no answer at all (its SYN is dropped, as behind a firewall).
  bool answer_connects = true;
  int server_version = 176;
  std::string connection_time = "20261215 10:00:00 EST";
  std::string accounts = "DU1234567";
  int32_t next_valid_id = 1;
  // Closes each connection as soon as the client's version range arrives.
  bool refuse_handshake = false;
  // Leaves out the managed-accounts and next-valid-id messages after startApi.
  bool skip_initial_messages = false;
  // False leaves out only the managed-accounts message that TWS sends unasked after startApi.
  bool unsolicited_accounts = true;
  // When set, the server version reply goes out one byte at a time, this long before each.
  std::chrono::milliseconds handshake_trickle{0};
  // Reads the client's version range and never answers it.
  bool silent_handshake = false;
  // Answers the version range with a 0xFFFFFFFF frame length instead of the server version.
  bool huge_handshake_frame = false;
  // Answers startApi with error 326 (client id in use) and closes, as TWS does.
  bool refuse_client_id = false;
  std::optional<Cut> cut;
};

// A loopback TWS: the API handshake, scripted answers per request message id, pushes to every
// client, and a record of every message the clients sent.
class TwsSim {
 public:
  // The messages to send back for one request (its fields, message id first).
  using Handler = std::function<std::vector<Fields>(const Fields& request)>;

  explicit TwsSim(TwsSimOptions options = {});
  TwsSim(const TwsSim&) = delete;
  TwsSim& operator=(const TwsSim&) = delete;
  ~TwsSim();

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Replaces the answer to requests with this message id.
  void on(int message_id, Handler handler);
  // Sends a message to every connected client.
  void push(const Fields& message);
  // Closes every client connection.
  void drop_clients();

  // Every message received after the handshake, in arrival order.
  std::vector<Fields> received() const;
  // The version texts of the handshakes, such as "v100..176".
  std::vector<std::string> handshakes() const;
  // Waits (up to 10 s) until `count` messages with this id have come; gives the last of them.
  std::optional<Fields> wait_for(int message_id, std::size_t count = 1) const;

 private:
  struct Connection;
  void accept_loop();
  void serve(std::shared_ptr<Connection> connection);
  void send_to(Connection& connection, const std::vector<Fields>& messages);
  // Sends the part of `reply` that comes before the cut, then breaks the connection; false
  // when the connection is gone.
  bool send_cut(Connection& connection, std::vector<Fields> reply);
  std::vector<Fields> answer(const Fields& request);

  TwsSimOptions options_;
  int listen_fd_ = -1;
  // The connection that fills the backlog when connects go unanswered.
  int filler_fd_ = -1;
  int port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  bool stopping_ = false;
  std::map<int, Handler> handlers_;
  std::vector<Fields> received_;
  std::vector<std::string> handshakes_;
  std::vector<std::shared_ptr<Connection>> connections_;
  std::vector<std::thread> workers_;
};

}  // namespace tellaro::sim
