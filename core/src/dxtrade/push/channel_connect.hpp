#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/auth/session_secrets.hpp"
#include "dxtrade/push/window_read.hpp"
#include "dxtrade/timings.hpp"
#include "net/websocket.hpp"
#include "result.hpp"
#include "state.hpp"

namespace tellaro::dxtrade {

// An open push channel with the state its first frames built.
struct PushConnection {
  BrokerState state;
  std::string tracking_id;  // empty when no frame carried one
  net::WebSocket socket;    // read limit: the push read limit
  // A frame the initial read left still arriving: a later read of the socket gives it no new
  // cap, nor says again that it was lost.
  std::optional<InFlight> in_flight;
};

// The connector request for a base URL (no trailing '/') and a Cookie header text.
net::WsRequest push_connector_request(std::string_view base_url, std::string_view cookie);

// Opens the connector and applies every message of the first frames to a fresh state, until
// the initial window passes or the accounts window after the first ACCOUNTS frame does (a
// frame still arriving then is read to its end, within the in-flight cap). The frames are
// parsed with the session's secrets (parse_push_frame).
Result<PushConnection> connect_push_channel(std::string_view base_url, std::string_view cookie,
                                            const SessionSecrets& secrets,
                                            const Timings& timings = {},
                                            const net::WsOptions& options = {});

}  // namespace tellaro::dxtrade
