#pragma once

#include <string>
#include <string_view>

#include "dxtrade/auth/cookie_jar.hpp"
#include "dxtrade/auth/platform_agent.hpp"
#include "result.hpp"

namespace tellaro::dxtrade {

// The one agent of a DXtrade run: the browser user-agent text, 30 s per request; its secrets
// start with the password.
PlatformAgent make_dxtrade_agent(std::string password);

// The configured base URL with every trailing '/' removed.
std::string dxtrade_base_url(std::string_view configured);

// The value of the page's csrf meta tag: after the first name="csrf", the text between the next
// content=" and the following '"'. Empty when any of the three is missing; never fails.
std::string extract_csrf_token(std::string_view page);

// GETs the landing page and POSTs the login; both replies' cookies land in the jar. Gives the
// csrf token (possibly empty). The password goes only into the login body, never into a text.
Result<std::string> dxtrade_login(const PlatformAgent& agent, const std::string& base_url,
                                  const std::string& username, const std::string& password,
                                  CookieJar& jar);

}  // namespace tellaro::dxtrade
