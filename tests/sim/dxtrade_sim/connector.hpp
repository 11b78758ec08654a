// One push connection of the connector: accepts the upgrade, runs its script and the pushes
// that requests trigger, one step at a time, and records every frame the client sends.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "script.hpp"

namespace tellaro::sim {

class SimCore;

class Connector : public std::enable_shared_from_this<Connector> {
 public:
  Connector(SimCore& core, boost::beast::tcp_stream stream);

  // Handshake, then the steps until the connection ends.
  boost::asio::awaitable<void> run(
      boost::beast::http::request<boost::beast::http::string_body> request);
  // Simulator thread only.
  void enqueue(const std::vector<WsStep>& steps);
  const std::string& tracking_id() const { return tracking_id_; }

 private:
  boost::asio::awaitable<void> read_loop();
  boost::asio::awaitable<void> write_loop();
  // False when the connection is over.
  boost::asio::awaitable<bool> perform(const WsStep& step);
  void record_control(boost::beast::websocket::frame_type kind, boost::beast::string_view payload);
  void reset_connection();
  void finish();

  SimCore& core_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::asio::steady_timer wake_;
  boost::asio::steady_timer delay_;
  std::deque<WsStep> queue_;
  std::string tracking_id_;
  std::size_t index_ = 0;
  bool writing_done_ = false;  // a Close or reset was sent, or a write failed
  bool ended_ = false;         // the reader saw the connection end
};

}  // namespace tellaro::sim
