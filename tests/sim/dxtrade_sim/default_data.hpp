// The plausible platform the simulator plays when nothing is scripted: two paper accounts,
// metrics, positions, working and historical orders, a small instrument catalogue and
// short-locate destinations. Bodies are shaped as the push messages and REST replies carry them.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellaro::sim {

inline constexpr std::string_view kDefaultAccountId = "SIM-1001";
inline constexpr std::string_view kSecondAccountId = "SIM-1002";
inline constexpr std::string_view kDefaultCsrfToken = "c3f1a9e0-sim-csrf-token";
inline constexpr std::string_view kLandingCookie =
    "JSESSIONID=sim-landing-session; Path=/; HttpOnly";
inline constexpr std::string_view kLandingCookie2 = "DXTFID=sim-fingerprint; Path=/; SameSite=Lax";
inline constexpr std::string_view kLoginCookie = "SESSION=sim-login-session; Path=/; HttpOnly";
inline constexpr std::string_view kDefaultRoute = "SMART";

using Json = nlohmann::ordered_json;

// The landing page: an HTML page with the csrf meta tag.
std::string landing_page(std::string_view csrf_token);
Json login_success_body(std::string_view username);

Json account_record(std::string_view id);
Json accounts_body(std::string_view current_account);
Json metrics_body();
Json positions_body(std::string_view account);
// `count` positions, each like the first of positions_body with a uid of its own: a long frame.
Json many_positions_body(std::string_view account, std::size_t count);
Json working_orders_body(std::string_view account);
Json history_orders_body(std::string_view account);
Json instruments_body();
Json destinations_body();
Json locate_orders_body();
Json default_routes_body();
Json user_settings_body();

// The envelopes a fresh push connection sends after its tracking frame, one frame each.
std::vector<std::vector<Json>> initial_frames(std::string_view current_account);

// Instrument reply of the info route, none for a symbol outside the catalogue.
std::optional<Json> instrument_info_body(std::string_view symbol);
// Suggest reply: catalogue symbols starting with the text, any letter case.
Json suggest_body(std::string_view text);

}  // namespace tellaro::sim
