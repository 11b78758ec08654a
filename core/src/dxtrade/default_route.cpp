#include "dxtrade/default_route.hpp"

#include <thread>

#include <nlohmann/json.hpp>

#include "debug.hpp"
#include "dxtrade/auth/headers.hpp"
#include "json/writer.hpp"
#include "net/http_failure.hpp"

namespace tellaro::dxtrade {

namespace {

std::optional<std::string> stock_route_of(const BrokerState& state, const std::string& account) {
  auto routes = state.default_routes.find(account);
  if (routes == state.default_routes.end()) return std::nullopt;
  auto stock = routes->second.find("STOCK");
  if (stock == routes->second.end()) return std::nullopt;
  return stock->second;
}

nlohmann::json settings_object(const std::map<std::string, std::string>& settings) {
  nlohmann::json object = nlohmann::json::object();
  for (const auto& [key, value] : settings) object[key] = value;
  return object;
}

}  // namespace

std::string stock_route_key(const std::string& account_id) {
  return "DEFAULT_ORDER_ROUTE_" + account_id + " STOCK";
}

bool user_has_stock_route(const BrokerState& state) {
  return state.current_account &&
         state.user_settings.count(stock_route_key(state.current_account->id)) > 0;
}

Result<void> send_user_settings(net::WebSocket& socket,
                                const std::map<std::string, std::string>& settings) {
  nlohmann::json frame = {{"body", {{"settings", settings_object(settings)}}},
                          {"type", "SAVE_USER_SETTINGS"}};
  auto sent = socket.send_text(json::json_value_compact_text(frame));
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

  std::string value = stock_route_of(state, *target).value_or("SMART");
  std::map<std::string, std::string> settings{{stock_route_key(*target), value}};
  if (send_user_settings(context.socket, settings)) {
    std::this_thread::sleep_for(timings.settings_pause);
  } else {
    nlohmann::json body = {{"settings", settings_object(settings)}};
    net::HeaderList headers = {{"Content-Type", std::string(API_CONTENT_TYPE)},
                               {"X-CSRF-Token", context.csrf_token},
                               {"Cookie", cookie_header(context.cookie_jar)}};
    auto reply = context.agent.put(context.base_url + "/api/users/settings", std::move(headers),
                                   net::HttpBody::bytes(json::json_value_compact_text(body)));
    if (reply) {
      (void)std::move(reply).value().text();
    } else {
      write_stderr_line("[connect] WARNING: Could not set default stock route via REST: " +
                        reply.error().text());
    }
  }
  if (!route) route = value;
  return route;
}

}  // namespace tellaro::dxtrade
