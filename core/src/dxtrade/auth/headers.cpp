#include "dxtrade/auth/headers.hpp"

namespace tellaro::dxtrade {

HeaderList api_header_list(const std::string& base_url, const std::string* csrf_token,
                           const std::string* tracking_id, std::string cookie) {
  HeaderList h;
  h.reserve(16);
  h.emplace_back("Content-Type", API_CONTENT_TYPE);
  h.emplace_back("Accept", API_ACCEPT);
  h.emplace_back("Accept-Language", BROWSER_ACCEPT_LANGUAGE);
  h.emplace_back("Accept-Encoding", BROWSER_ACCEPT_ENCODING);
  h.emplace_back("X-Requested-With", API_REQUESTED_WITH);
  if (csrf_token) h.emplace_back("X-CSRF-Token", *csrf_token);
  if (tracking_id) h.emplace_back("X-Atmosphere-tracking-id", *tracking_id);
  h.emplace_back("Sec-CH-UA", BROWSER_SEC_CH_UA);
  h.emplace_back("Sec-CH-UA-Mobile", BROWSER_SEC_CH_UA_MOBILE);
  h.emplace_back("Sec-CH-UA-Platform", BROWSER_SEC_CH_UA_PLATFORM);
  h.emplace_back("Sec-Fetch-Dest", API_FETCH_DEST);
  h.emplace_back("Sec-Fetch-Mode", API_FETCH_MODE);
  h.emplace_back("Sec-Fetch-Site", API_FETCH_SITE);
  h.emplace_back("Origin", base_url);
  h.emplace_back("Referer", base_url + "/");
  h.emplace_back("Cookie", std::move(cookie));
  return h;
}

HeaderList api_headers(const ApiContext& context) {
  std::string cookie;
  {
    std::lock_guard lock(context.cookie_jar->mutex);
    cookie = cookie_header(context.cookie_jar->jar);
  }
  return api_header_list(context.base_url, &context.csrf_token, &context.tracking_id,
                         std::move(cookie));
}

}  // namespace tellaro::dxtrade
