#pragma once

// A scripted WebSocket server on loopback: Beast answers the handshake and reads the client's
// frames (so it checks their masking); the script writes raw frames when it needs to break
// them up, interleave them or break the rules.

#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net_loopback_server.hpp"

namespace tellaro::net::testing {

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// A frame as a server sends it (unmasked), for scripts that need exact bytes.
inline std::string server_frame(std::uint8_t first_byte, std::string_view payload) {
  std::string frame(1, static_cast<char>(first_byte));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    frame.push_back(static_cast<char>(n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xFF));
  } else {
    frame.push_back(static_cast<char>(127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  frame.append(payload);
  return frame;
}

constexpr std::uint8_t kFin = 0x80;

class WsPeer {
 public:
  explicit WsPeer(tcp::socket& socket) : socket_(socket), ws_(socket) {
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::pong) pongs_.emplace_back(payload);
    });
  }

  // The opening request as received, through the blank line; not answered.
  std::string read_request_head() {
    std::size_t n = asio::read_until(socket_, asio::dynamic_buffer(pending_), "\r\n\r\n");
    std::string head = pending_.substr(0, n);
    pending_.erase(0, n);
    return head;
  }

  // Reads the opening request and lets Beast answer it; gives the request head.
  std::string accept() {
    std::string head = read_request_head();
    beast::http::request_parser<beast::http::empty_body> parser;
    boost::system::error_code ec;
    parser.put(asio::buffer(head), ec);
    if (ec) throw std::runtime_error("bad handshake request: " + ec.message());
    ws_.accept(parser.release());
    return head;
  }

  void write_raw(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes)); }

  void send_text(std::string_view text) {
    ws_.text(true);
    ws_.write(asio::buffer(text));
  }

  // The next data message from the client; pongs met on the way land in pongs().
  std::string read_message() {
    beast::flat_buffer buffer;
    ws_.read(buffer);
    return beast::buffers_to_string(buffer.data());
  }

  // Reads until the client's Close; gives its code (close_code::none for a Close without one).
  std::uint16_t read_until_close() {
    beast::flat_buffer buffer;
    boost::system::error_code ec;
    while (!ec) ws_.read(buffer, ec);
    if (ec != websocket::error::closed) throw std::runtime_error("no Close: " + ec.message());
    return ws_.reason().code;
  }

  void close(std::uint16_t code, std::string_view reason) {
    ws_.close(websocket::close_reason(static_cast<websocket::close_code>(code), reason));
  }

  // Ends the connection with a TCP reset.
  void reset() {
    socket_.set_option(asio::socket_base::linger(true, 0));
    socket_.close();
  }

  // Closes the TCP connection (FIN) without a Close; what the client writes after it gets a
  // reset, as from a server that went away.
  void hang_up() { socket_.close(); }

  // Waits until the client closes the TCP connection.
  void wait_for_hang_up() {
    char byte;
    boost::system::error_code ec;
    while (!ec) socket_.read_some(asio::buffer(&byte, 1), ec);
  }

  const std::vector<std::string>& pongs() const { return pongs_; }

 private:
  tcp::socket& socket_;
  websocket::stream<tcp::socket&> ws_;
  std::string pending_;
  std::vector<std::string> pongs_;
};

// Serves each connection with the script.
class WsTestServer {
 public:
  using Script = std::function<void(WsPeer&)>;
  explicit WsTestServer(Script script)
      : script_(std::move(script)), server_([this](tcp::socket& s) {
          WsPeer peer(s);
          script_(peer);
        }) {}

  std::string url(std::string_view path = "/") const {
    return "ws://127.0.0.1:" + std::to_string(server_.port()) + std::string(path);
  }
  std::string host() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::vector<std::string> errors() const { return server_.errors(); }
  void stop() { server_.stop(); }

 private:
  Script script_;
  LoopbackServer server_;
};

}  // namespace tellaro::net::testing
