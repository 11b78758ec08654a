/*
 * Serves one client connection as a coroutine: it reads a request, chooses a reply, records the
 * request, answers, and repeats until the connection ends or turns into a push connection. One
 * buffer lasts across requests, so bytes that arrive early are kept for the next one. Each head is
 * read twice, once as raw text for the record and once by Beast for the body and the connection
 * rules. A refusal by the platform comes before a scripted route, and the built-in reply comes
 * last.
 */
#include "http_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "connector.hpp"
#include "gzip.hpp"
#include "sim_core.hpp"

namespace tellaro::sim {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

namespace {

// Makes an awaited call return its error as a value instead of throwing.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeadLimit = 256 * 1024;
constexpr std::size_t kBodyLimit = 64 * 1024 * 1024;
constexpr std::string_view kConnectorPath = "/client/connector";

using Request = http::request<http::string_body>;

struct Incoming {
  RecordedRequest record;
  Request message;
};

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Request line and header lines as the client wrote them, before Beast normalises anything.
void read_head(std::string_view head, RecordedRequest& record) {
  bool first = true;
  while (!head.empty()) {
    const auto eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    head.remove_prefix(eol == std::string_view::npos ? head.size() : eol + 2);
    if (line.empty()) break;
    if (first) {
      first = false;
      const auto sp1 = line.find(' ');
      // The first and last spaces bound the target, so "GET /a b HTTP/1.1" gives "/a b". With a
      // single space both positions are equal, and target and version stay empty.
      const auto sp2 = line.rfind(' ');
      record.method = std::string(line.substr(0, sp1));
      if (sp1 != std::string_view::npos && sp2 > sp1) {
        record.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
        record.version = std::string(line.substr(sp2 + 1));
      }
      record.path = record.target.substr(0, record.target.find('?'));
      continue;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Repeated headers each get an entry, in the order they were sent.
    record.headers.emplace_back(std::string(line.substr(0, colon)),
                                std::string(trim_blanks(line.substr(colon + 1))));
  }
}

asio::awaitable<bool> read_more(beast::tcp_stream& stream, std::string& buffer) {
  const std::size_t old = buffer.size();
  buffer.resize(old + 16 * 1024);
  beast::error_code ec;
  const std::size_t n = co_await stream.socket().async_read_some(
      asio::buffer(buffer.data() + old, buffer.size() - old),
      asio::redirect_error(asio::use_awaitable, ec));
  // Trims the buffer to the bytes that really arrived, so the parser never sees the padding. After
  // a failed read it is back at its old size.
  buffer.resize(old + n);
  co_return !ec;
}

// Feeds the buffered bytes to the parser and drops what it used. False on a malformed message.
bool feed(http::request_parser<http::string_body>& parser, std::string& buffer) {
  if (buffer.empty()) return true;
  beast::error_code ec;
  const std::size_t used = parser.put(asio::buffer(buffer), ec);
  buffer.erase(0, used);
  // Running out of input is normal in the middle of a message; the caller reads more and feeds
  // again.
  return !ec || ec == http::error::need_more;
}

asio::awaitable<std::optional<Incoming>> read_request(beast::tcp_stream& stream,
                                                      std::string& buffer, std::size_t connection) {
  beast::error_code ec;
  // The read may go past the blank line. Only the first `end` bytes are the head; the rest stays
  // in the buffer as body or as the next request.
  const std::size_t end =
      co_await asio::async_read_until(stream.socket(), asio::dynamic_buffer(buffer, kHeadLimit),
                                      "\r\n\r\n", asio::redirect_error(asio::use_awaitable, ec));
  // A closed connection and a head over the limit both end here, without a response.
  if (ec) co_return std::nullopt;

  Incoming in;
  in.record.connection = connection;
  // The head is copied now because feeding the parser erases it from the buffer.
  in.record.raw_head = buffer.substr(0, end);
  read_head(in.record.raw_head, in.record);

  http::request_parser<http::string_body> parser;
  parser.header_limit(kHeadLimit);
  parser.body_limit(kBodyLimit);
  // Lets one put call go on from the header into the body; otherwise it would stop after the
  // header.
  parser.eager(true);
  if (!feed(parser, buffer)) co_return std::nullopt;
  // A client that sent this header may hold its body back until the interim response arrives, so
  // that must go out before the loop below waits for more. If the body is already complete,
  // nothing is sent.
  if (!parser.is_done() && parser.is_header_done()) {
    const auto expect = in.record.header("Expect");
    if (expect && beast::iequals(*expect, "100-continue")) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      co_await asio::async_write(stream.socket(), asio::buffer(kContinue),
                                 asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return std::nullopt;
    }
  }
  while (!parser.is_done()) {
    if (!co_await read_more(stream, buffer)) co_return std::nullopt;
    if (!feed(parser, buffer)) co_return std::nullopt;
  }
  in.record.content_length_sent = in.record.header("Content-Length").has_value();
  in.record.chunked = parser.chunked();
  in.message = parser.release();
  // This is the decoded body, without chunk framing; the two flags above keep how it was sent.
  in.record.body = in.message.body();
  co_return in;
}

// "{port}" in a header value: so a Location can name this server under another host name.
std::string with_port(std::string value, std::uint16_t port) {
  constexpr std::string_view kKey = "{port}";
  for (auto at = value.find(kKey); at != std::string::npos; at = value.find(kKey, at)) {
    value.replace(at, kKey.size(), std::to_string(port));
  }
  return value;
}

http::response<http::string_body> build_response(const Reply& reply, bool keep_alive,
                                                 std::uint16_t port) {
  http::response<http::string_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(reply.status));
  res.set(http::field::server, "dxtrade-sim");
  if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
  // Insert keeps several Set-Cookie fields side by side, where set would leave only the last.
  for (const auto& cookie : reply.set_cookies) res.insert(http::field::set_cookie, cookie);
  for (const auto& [name, value] : reply.headers) res.insert(name, with_port(value, port));
  if (reply.gzip) {
    res.set(http::field::content_encoding, "gzip");
    res.set(http::field::vary, "Accept-Encoding");
    res.body() = gzip_encode(reply.body);
  } else {
    res.body() = reply.body;
  }
  res.keep_alive(keep_alive);
  // Works out Content-Length from the body, so it must follow the choice between plain and
  // compressed.
  res.prepare_payload();
  return res;
}

void reset_connection(beast::tcp_stream& stream) {
  beast::error_code ignored;
  // Linger zero turns the close into a reset.
  stream.socket().set_option(asio::socket_base::linger(true, 0), ignored);
  stream.socket().close(ignored);
}

// The reply's JSON object with the request's body added as a string member.
std::string with_echo_member(const Reply& reply, const std::string& request_body) {
  // An empty body counts as an empty object; text that is not JSON makes the parse throw.
  auto object = nlohmann::ordered_json::parse(reply.body.empty() ? "{}" : reply.body);
  object[reply.echo_member] = request_body;
  // Non-ASCII characters are escaped and invalid UTF-8 is replaced, so a request body of arbitrary
  // bytes does not make the dump throw.
  return object.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

asio::awaitable<void> serve_connection(SimCore& core, asio::ip::tcp::socket socket) {
  const std::size_t connection = core.recorder.next_connection();
  beast::tcp_stream stream(std::move(socket));
  std::string buffer;
  for (;;) {
    auto in = co_await read_request(stream, buffer, connection);
    if (!in) co_return;

    // Both the path and the upgrade headers are needed; a plain GET on this path is handled like
    // any other route.
    const bool upgrade =
        in->record.path == kConnectorPath && beast::websocket::is_upgrade(in->message);
    std::optional<Reply> scripted = core.platform.refusal(in->record);
    // Routes are asked only when nothing was refused, so a refused request does not use up a
    // queued one-time reply.
    if (!scripted) scripted = core.routes.take(in->record);
    if (upgrade && !scripted) {
      in->record.websocket = true;
      core.recorder.add_request(in->record);
      // The stream moves into the connector, so this loop cannot go on and returns once the
      // connector has run.
      auto connector = std::make_shared<Connector>(core, std::move(stream));
      co_await connector->run(std::move(in->message));
      co_return;
    }
    // Recorded before the delay and the write, so a client that has its response can already find
    // its request in the record.
    core.recorder.add_request(in->record);
    Reply reply = scripted ? std::move(*scripted) : core.platform.reply(in->record);
    // Later settings win: the raw head replaces an echoed body, and the echo member is added to
    // whatever body stands by then.
    if (reply.echo) reply.body = in->record.body;
    if (reply.echo_head) reply.body = in->record.raw_head;
    if (!reply.echo_member.empty()) reply.body = with_echo_member(reply, in->record.body);

    if (reply.delay.count() > 0) {
      asio::steady_timer timer(stream.get_executor(), reply.delay);
      co_await timer.async_wait(kTuple);
    }
    if (reply.reset) {
      reset_connection(stream);
      // The pushes still go out after a reset, so their effects can show although the response
      // never arrives.
      core.push_reply(in->record, reply.push);
      co_return;
    }
    const bool keep_alive = in->message.keep_alive();
    beast::error_code no_port;
    const std::uint16_t port = stream.socket().local_endpoint(no_port).port();
    auto response = build_response(reply, keep_alive, port);
    beast::error_code ec;
    co_await http::async_write(stream, response, asio::redirect_error(asio::use_awaitable, ec));
    // Pushes wait until the write has ended, and they are sent even if it failed, since the error
    // is checked afterwards.
    core.push_reply(in->record, reply.push);
    if (ec) co_return;
    if (!keep_alive) {
      beast::error_code ignored;
      // Closes only the sending side, so the client reads the full response and then the end of
      // the stream.
      stream.socket().shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

}  // namespace tellaro::sim
