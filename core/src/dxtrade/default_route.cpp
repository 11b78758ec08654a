/*
 * Picks the route for stock orders and, when the user settings hold no stock route key for the
 * current account, sends one for the target. Routes are looked up in default_routes but the check
 * reads user_settings, so one can be present without the other. The state is read-only here: a
 * route just sent is returned to the caller, not written back.
 */
#include "dxtrade/default_route.hpp"

#include <thread>

namespace tellaro::dxtrade {

namespace {

std::optional<std::string> stock_route_of(const BrokerState& state, const std::string& account) {
  auto routes = state.default_routes.find(account);
  if (routes == state.default_routes.end()) return std::nullopt;
  auto stock = routes->second.find("STOCK");
  if (stock == routes->second.end()) return std::nullopt;
  return stock->second;
}

}  // namespace

bool user_has_stock_route(const BrokerState& state) {
  // Without a current account this is false, so a given target still gets a route stored.
  return state.current_account &&
         state.user_settings.count(stock_route_key(state.current_account->id)) > 0;
}

Result<void> send_user_settings(net::WebSocket& socket, const SettingsMap& settings) {
  auto sent = socket.send_text(user_settings_frame_text(settings));
  if (!sent) return net::websocket_error(sent.error());
  return {};
}

std::optional<std::string> ensure_default_stock_route(const BrokerState& state,
                                                      const std::optional<std::string>& target,
                                                      RouteContext context,
                                                      const Timings& timings) {
  std::optional<std::string> route;
  if (state.current_account) route = stock_route_of(state, state.current_account->id);
  if (!target || user_has_stock_route(state)) return route;

  // A target whose STOCK route is "X" has "X" stored; one with no known route gets "SMART".
  std::string value = stock_route_of(state, *target).value_or("SMART");
  SettingsMap settings{{stock_route_key(*target), value}};
  if (send_user_settings(context.socket, settings)) {
    // No answer is read after the send; this pause is the only wait before the connect goes on.
    std::this_thread::sleep_for(timings.settings_pause);
  } else {
    put_user_settings(context.agent, context.base_url, context.csrf_token, context.cookie_jar,
                      settings);
  }
  // The current account's own route wins; the stored value is returned only when there was none.
  if (!route) route = value;
  return route;
}

}  // namespace tellaro::dxtrade
