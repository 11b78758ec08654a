#pragma once

// A scripted HTTP/1.1 server on loopback that records every request as it came on the wire.
// One request per connection: every reply closes its connection.

#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net_loopback_server.hpp"

namespace tellaro::net::testing {

namespace http = boost::beast::http;

using Fields = std::vector<std::pair<std::string, std::string>>;

struct RecordedRequest {
  std::string head;  // request line and headers exactly as received, through the blank line
  std::string method;
  std::string target;
  Fields fields;  // in wire order
  std::string body;

  // Every value of the named field, in wire order; names compare without regard to case.
  std::vector<std::string> values(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, v] : fields) {
      if (boost::beast::iequals(n, name)) out.push_back(v);
    }
    return out;
  }
};

struct TestReply {
  std::string bytes;                            // the whole reply as sent
  std::size_t stall_after = std::string::npos;  // send this many bytes, then stall
  std::chrono::milliseconds stall{0};
};

// A reply with Content-Length and "Connection: close" added after the given fields.
inline std::string reply_text(int status, std::string_view reason, const Fields& fields,
                              std::string_view body) {
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) + "\r\n";
  for (const auto& [n, v] : fields) text += n + ": " + v + "\r\n";
  text += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  text += body;
  return text;
}

class HttpTestServer {
 public:
  using Handler = std::function<TestReply(const RecordedRequest&)>;

  explicit HttpTestServer(Handler handler)
      : handler_(std::move(handler)), server_([this](tcp::socket& s) { serve(s); }) {}

  std::string url(std::string_view path = "/") const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + std::string(path);
  }
  std::vector<RecordedRequest> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<std::string> errors() const { return server_.errors(); }

 private:
  void serve(tcp::socket& socket) {
    std::string buffer;
    boost::system::error_code ec;
    std::size_t head_size = asio::read_until(socket, asio::dynamic_buffer(buffer), "\r\n\r\n", ec);
    if (ec) return;
    RecordedRequest request;
    request.head = buffer.substr(0, head_size);
    http::request_parser<http::empty_body> parser;
    parser.eager(false);
    parser.put(asio::buffer(request.head), ec);
    if (ec) throw std::runtime_error("bad request head: " + ec.message());
    const auto& message = parser.get();
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    std::size_t length = parser.content_length().value_or(0);
    if (buffer.size() < head_size + length) {
      asio::read(socket, asio::dynamic_buffer(buffer),
                 asio::transfer_exactly(head_size + length - buffer.size()), ec);
      if (ec) return;
    }
    request.body = buffer.substr(head_size, length);
    {
      std::lock_guard lock(mu_);
      requests_.push_back(request);
    }
    TestReply reply = handler_(request);
    std::string_view bytes = reply.bytes;
    if (reply.stall_after != std::string::npos) {
      asio::write(socket, asio::buffer(bytes.substr(0, reply.stall_after)), ec);
      if (server_.sleep_unless_stopped(reply.stall)) return;
      bytes.remove_prefix(std::min(reply.stall_after, bytes.size()));
    }
    asio::write(socket, asio::buffer(bytes), ec);
    socket.shutdown(tcp::socket::shutdown_send, ec);
    // Let the client read everything before the socket closes.
    char sink[4096];
    while (!ec) socket.read_some(asio::buffer(sink), ec);
  }

  Handler handler_;
  mutable std::mutex mu_;
  std::vector<RecordedRequest> requests_;
  LoopbackServer server_;  // last: its threads use the members above
};

}  // namespace tellaro::net::testing
