#pragma once

#include <string>
#include <string_view>

#include "dxtrade/auth/cookie_jar.hpp"
#include "net/header.hpp"

namespace tellaro::dxtrade {

using net::HeaderList;

inline constexpr std::string_view BROWSER_USER_AGENT =
    "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/133.0.0.0 Safari/537.36";
inline constexpr std::string_view BROWSER_ACCEPT_LANGUAGE = "en-US,en;q=0.9";
inline constexpr std::string_view BROWSER_ACCEPT_ENCODING = "gzip, deflate, br, zstd";
inline constexpr std::string_view BROWSER_SEC_CH_UA =
    "\"Not(A:Brand\";v=\"99\", \"Google Chrome\";v=\"133\", \"Chromium\";v=\"133\"";
inline constexpr std::string_view BROWSER_SEC_CH_UA_MOBILE = "?0";
inline constexpr std::string_view BROWSER_SEC_CH_UA_PLATFORM = "\"Linux\"";
inline constexpr std::string_view API_CONTENT_TYPE = "application/json; charset=UTF-8";
inline constexpr std::string_view API_ACCEPT = "*/*";
inline constexpr std::string_view API_REQUESTED_WITH = "XMLHttpRequest";
inline constexpr std::string_view API_FETCH_DEST = "empty";
inline constexpr std::string_view API_FETCH_MODE = "cors";
inline constexpr std::string_view API_FETCH_SITE = "same-origin";

// What every API request needs to know about the session.
struct ApiContext {
  std::string base_url;
  std::string csrf_token;
  std::string tracking_id;
  CookieJarHandle cookie_jar;
};

// The 16 API headers, the Cookie value built from the jar under its lock.
HeaderList api_headers(const ApiContext& context);

// The API list for a given Cookie value; the login leaves out the csrf and tracking headers.
HeaderList api_header_list(const std::string& base_url, const std::string* csrf_token,
                           const std::string* tracking_id, std::string cookie);

}  // namespace tellaro::dxtrade
