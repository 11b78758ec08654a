#pragma once

#include <optional>
#include <string>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/platform_agent.hpp"
#include "dxtrade/auth/user_settings.hpp"
#include "dxtrade/timings.hpp"
#include "net/websocket.hpp"
#include "state.hpp"

namespace tellaro::dxtrade {

// The current account has a stock route key in the user settings (any value counts).
bool user_has_stock_route(const BrokerState& state);

// Sends {"body":{"settings":{...}},"type":"SAVE_USER_SETTINGS"} as one text message.
Result<void> send_user_settings(net::WebSocket& socket, const SettingsMap& settings);

// Everything the route check needs of the logged-in session.
struct RouteContext {
  const PlatformAgent& agent;
  const std::string& base_url;
  const std::string& csrf_token;
  const CookieJar& cookie_jar;
  net::WebSocket& socket;
};

// The route stock orders carry; stores one for the target when the settings lack the current
// account's, over the push channel or else by REST. Never fails: at most one WARNING line.
std::optional<std::string> ensure_default_stock_route(const BrokerState& state,
                                                      const std::optional<std::string>& target,
                                                      RouteContext context,
                                                      const Timings& timings = {});

}  // namespace tellaro::dxtrade
