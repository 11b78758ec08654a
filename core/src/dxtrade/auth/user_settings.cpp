/*
 * Builds the JSON that stores user settings and can send it by REST. One helper makes the
 * {"settings":{...}} object: the REST body is that object alone, while the push frame nests it
 * under "body" beside a type, so both ways carry the same settings. The request itself is made in
 * put_user_settings, which turns a failed send into false and a line on stderr.
 */
#include "dxtrade/auth/user_settings.hpp"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "debug.hpp"
#include "dxtrade/auth/headers.hpp"
#include "json/writer.hpp"
#include "text/escape.hpp"

namespace tellaro::dxtrade {

namespace {

nlohmann::json settings_object(const SettingsMap& settings) {
  // Starting from an explicit object keeps an empty map as {"settings":{}}; a default-made json
  // value would be written as null.
  nlohmann::json inner = nlohmann::json::object();
  for (const auto& [key, value] : settings) inner[key] = value;
  nlohmann::json outer = nlohmann::json::object();
  outer["settings"] = std::move(inner);
  return outer;
}

}  // namespace

std::string stock_route_key(const std::string& account_id) {
  // Also the key user_has_stock_route looks up, so the spelling and the single space must match
  // what the settings hold.
  return fmt::format("DEFAULT_ORDER_ROUTE_{} {}", account_id, "STOCK");
}

std::string user_settings_request_body(const SettingsMap& settings) {
  return json::json_value_compact_text(settings_object(settings));
}

std::string user_settings_frame_text(const SettingsMap& settings) {
  nlohmann::json frame = nlohmann::json::object();
  frame["body"] = settings_object(settings);
  frame["type"] = "SAVE_USER_SETTINGS";
  return json::json_value_compact_text(frame);
}

bool put_user_settings(const PlatformAgent& agent, const std::string& base_url,
                       const std::string& csrf_token, const CookieJar& jar,
                       const SettingsMap& settings) {
  HeaderList headers{{"Content-Type", std::string(API_CONTENT_TYPE)},
                     {"X-CSRF-Token", csrf_token},
                     {"Cookie", cookie_header(jar)}};
  auto sent = agent.put(base_url + "/api/users/settings", std::move(headers),
                        net::HttpBody::json(user_settings_request_body(settings)));
  if (!sent) {
    write_stderr_line("[connect] WARNING: Could not set default stock route via REST: " +
                      text::escape_controls(sent.error().text()));
    return false;
  }
  return true;
}

}  // namespace tellaro::dxtrade
