/*
 * Builds the header list for API requests in a fixed order, with the cookie last. The session
 * variant takes the cookie text from the shared jar and delegates to the general one, which
 * touches no shared state.
 */
#include "dxtrade/auth/headers.hpp"

namespace tellaro::dxtrade {

HeaderList api_header_list(const std::string& base_url, const std::string* csrf_token,
                           const std::string* tracking_id, std::string cookie) {
  HeaderList h;
  // 14 headers are added in every case, and the two optional ones bring the list to 16.
  h.reserve(16);
  h.push_back({"Content-Type", std::string(API_CONTENT_TYPE)});
  h.push_back({"Accept", std::string(API_ACCEPT)});
  h.push_back({"Accept-Language", std::string(BROWSER_ACCEPT_LANGUAGE)});
  h.push_back({"Accept-Encoding", std::string(BROWSER_ACCEPT_ENCODING)});
  h.push_back({"X-Requested-With", std::string(API_REQUESTED_WITH)});
  // Null leaves the header out, whereas a pointer to an empty string still adds it with an empty
  // value.
  if (csrf_token) h.push_back({"X-CSRF-Token", std::string(*csrf_token)});
  if (tracking_id) h.push_back({"X-Atmosphere-tracking-id", std::string(*tracking_id)});
  h.push_back({"Sec-CH-UA", std::string(BROWSER_SEC_CH_UA)});
  h.push_back({"Sec-CH-UA-Mobile", std::string(BROWSER_SEC_CH_UA_MOBILE)});
  h.push_back({"Sec-CH-UA-Platform", std::string(BROWSER_SEC_CH_UA_PLATFORM)});
  h.push_back({"Sec-Fetch-Dest", std::string(API_FETCH_DEST)});
  h.push_back({"Sec-Fetch-Mode", std::string(API_FETCH_MODE)});
  h.push_back({"Sec-Fetch-Site", std::string(API_FETCH_SITE)});
  h.push_back({"Origin", std::string(base_url)});
  h.push_back({"Referer", std::string(base_url + "/")});
  h.push_back({"Cookie", std::string(std::move(cookie))});
  return h;
}

HeaderList api_headers(const ApiContext& context) {
  std::string cookie;
  {
    // The lock covers only the copying of the cookies into text; it is released before the list is
    // built.
    std::lock_guard lock(context.cookie_jar->mutex);
    cookie = cookie_header(context.cookie_jar->jar);
  }
  return api_header_list(context.base_url, &context.csrf_token, &context.tracking_id,
                         std::move(cookie));
}

}  // namespace tellaro::dxtrade
