/*
 * Opens the push channel and builds the first broker state from the frames that arrive on it. The
 * request is built and checked before any connection is made; then frames are read, parsed and
 * applied in arrival order until a deadline passes. The first account list replaces that deadline
 * with a new one. A lost message turns the whole connect into an error, so a caller does not
 * receive a partly built state as complete.
 */
#include "dxtrade/push/channel_connect.hpp"

#include <fmt/format.h>

#include <chrono>

#include "dxtrade/base_url.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/updates.hpp"
#include "dxtrade/push/window_read.hpp"
#include "net/ws_handshake.hpp"

namespace tellaro::dxtrade {

namespace {

// The text `from` must not be empty, or the search would match at every position and never end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  std::size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    // Steps over the inserted text so that a replacement containing `from` is not matched again.
    pos += to.size();
  }
  return text;
}

// Keeps everything up to the first '/', a port included: a base of "h:8443/x" after its scheme
// gives "h:8443". Text without a scheme is taken from its start.
std::string host_of(std::string_view base_url) {
  std::string_view rest = base_url;
  if (auto scheme = rest.find("://"); scheme != std::string_view::npos) {
    rest = rest.substr(scheme + 3);
    if (auto next = rest.find("://"); next != std::string_view::npos) rest = rest.substr(0, next);
  }
  return std::string(rest.substr(0, rest.find('/')));
}

// What the request builder refuses: a URL that is not a URI, or a header value holding a
// control character other than tab.
std::optional<std::string> request_problem(const net::WsRequest& request) {
  // Reads bytes as unsigned: where char is signed, bytes from 0x80 up would be negative and be
  // refused as below 0x20.
  for (unsigned char c : request.url) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' ||
        c == '`' || c == '{' || c == '|' || c == '}') {
      return "invalid uri character";
    }
  }
  for (const auto& h : request.headers) {
    for (unsigned char c : h.value) {
      if ((c < 0x20 && c != '\t') || c == 0x7F) return "failed to parse header value";
    }
  }
  return std::nullopt;
}

bool has_accounts(const std::vector<PushMessage>& messages) {
  for (const auto& m : messages) {
    if (std::holds_alternative<push::Accounts>(m)) return true;
  }
  return false;
}

}  // namespace

BrokerError incomplete_push_read(std::string_view what, std::string_view why) {
  return BrokerError::websocket(fmt::format(
      "the account state is incomplete: the push channel's {} was cut short: {}", what, why));
}

// Builds the request without checking it, so the base URL and cookie go in as given;
// connect_push_channel runs request_problem on the result. Each call generates a new WebSocket
// key.
net::WsRequest push_connector_request(std::string_view base_url, std::string_view cookie) {
  // The config takes the scheme in any letter case; the WebSocket client only a lower-case one.
  std::string ws_base(base_url);
  const std::string_view scheme = http_scheme_of(ws_base);
  ws_base.replace(0, scheme.size(), scheme);
  ws_base = replace_all(std::move(ws_base), "https://", "wss://");
  ws_base = replace_all(std::move(ws_base), "http://", "ws://");
  net::WsRequest request;
  request.url = ws_base +
                "/client/connector?X-Atmosphere-tracking-id=0"
                "&X-Atmosphere-Framework=2.3.2-javascript&X-Atmosphere-Transport=websocket"
                "&X-Atmosphere-TrackMessageSize=true"
                "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
                "&sessionState=dx-new&guest-mode=false";
  request.headers = {
      {"Host", host_of(base_url)},
      {"Cookie", std::string(cookie)},
      {"Origin", std::string(base_url)},
      {"Connection", "Upgrade"},
      {"Upgrade", "websocket"},
      {"Sec-WebSocket-Version", "13"},
      {"Sec-WebSocket-Key", net::generate_websocket_key()},
  };
  return request;
}

Result<PushConnection> connect_push_channel(std::string_view base_url, std::string_view cookie,
                                            const SessionSecrets& secrets, const Timings& timings,
                                            const net::WsOptions& options) {
  net::WsRequest request = push_connector_request(base_url, cookie);
  if (auto problem = request_problem(request)) {
    return BrokerError::websocket("Failed to build WS request: " + *problem);
  }
  // The caller's options are copied and their connect limit is overwritten by the one from the
  // timings.
  net::WsOptions bounded = options;
  bounded.connect_limit = timings.push_connect_limit;
  auto opened = net::WebSocket::connect(request, std::move(bounded));
  if (!opened) {
    const auto& error = opened.error();
    // Gives a request the client refuses the same wording as one refused by request_problem above.
    if (error.kind == net::WsErrorKind::Request) {
      return BrokerError::websocket("Failed to build WS request: " + error.text);
    }
    return net::websocket_error(error);
  }

  PushConnection conn{BrokerState{}, std::string{}, std::move(opened).value()};
  WindowRead reader(conn.socket, timings.push_read_limit, timings.in_flight_cap);

  using clock = std::chrono::steady_clock;
  // Suppose the initial window were 5 s and the accounts window 2 s: an ACCOUNTS frame at 1 s
  // would end the read at 3 s, one at 4 s would end it at 6 s. The second window replaces the
  // first, so it can shorten or extend the read.
  auto deadline = clock::now() + timings.initial_window;
  bool in_accounts_window = false;
  while (auto text = reader.next(deadline)) {
    PushFrame frame = parse_push_frame(*text, secrets);
    // Before ACCOUNTS a later frame's id wins; afterwards only a first id is taken.
    if (frame.tracking_id && (!in_accounts_window || conn.tracking_id.empty())) {
      conn.tracking_id = *frame.tracking_id;
    }
    // True only for the first frame with an ACCOUNTS message, so later account lists do not push
    // the deadline back.
    bool accounts = !in_accounts_window && has_accounts(frame.messages);
    // Messages are moved into the state one by one; their contents must not be used after this
    // loop.
    for (auto& m : frame.messages) apply_push_message(conn.state, std::move(m));
    if (accounts) {
      in_accounts_window = true;
      deadline = clock::now() + timings.accounts_window;
    }
  }
  // The loop ends alike for a passed deadline and for a lost message, and lost() tells them apart.
  if (reader.lost()) return incomplete_push_read("initial read", *reader.lost());
  // A channel that sent no account list still counts as connected, so callers that need the list
  // must test this flag.
  conn.account_list_came = in_accounts_window;
  conn.state.connection_status = "Connected";
  conn.state.connected = true;
  return conn;
}

}  // namespace tellaro::dxtrade
