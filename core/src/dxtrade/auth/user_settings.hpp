#pragma once

#include <map>
#include <string>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/platform_agent.hpp"

namespace tellaro::dxtrade {

// Setting key to text; ordered, so the JSON members come in byte order.
using SettingsMap = std::map<std::string, std::string>;

// "DEFAULT_ORDER_ROUTE_{account} STOCK"
std::string stock_route_key(const std::string& account_id);

// {"settings":{...}}: the body of the REST request.
std::string user_settings_request_body(const SettingsMap& settings);

// {"body":{"settings":{...}},"type":"SAVE_USER_SETTINGS"}: the push-channel frame.
std::string user_settings_frame_text(const SettingsMap& settings);

// PUTs the settings to "{base}/api/users/settings" with Content-Type, X-CSRF-Token and Cookie
// only; the reply's cookies are not kept. A failure writes the connect's WARNING line and gives
// false; it never fails otherwise.
bool put_user_settings(const PlatformAgent& agent, const std::string& base_url,
                       const std::string& csrf_token, const CookieJar& jar,
                       const SettingsMap& settings);

}  // namespace tellaro::dxtrade
