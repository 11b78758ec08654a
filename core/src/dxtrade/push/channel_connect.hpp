#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "dxtrade/auth/session_secrets.hpp"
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
  // Whether a frame carried an ACCOUNTS message: an empty account list is one that came.
  bool account_list_came = false;
};

// The failure of a connect whose read of the push channel (`what`) lost a message: the state
// it built is not the whole account.
BrokerError incomplete_push_read(std::string_view what, std::string_view why);

// The connector request for a base URL (no trailing '/') and a Cookie header text.
net::WsRequest push_connector_request(std::string_view base_url, std::string_view cookie);

// Opens the connector and applies every message of the first frames to a fresh state, until
// the initial window passes or the accounts window after the first ACCOUNTS frame does (a
// frame still arriving then is read to its end, within the in-flight cap). A read that loses a
// message fails it at once. The frames are parsed with the session's secrets (parse_push_frame).
Result<PushConnection> connect_push_channel(std::string_view base_url, std::string_view cookie,
                                            const SessionSecrets& secrets,
                                            const Timings& timings = {},
                                            const net::WsOptions& options = {});

}  // namespace tellaro::dxtrade
