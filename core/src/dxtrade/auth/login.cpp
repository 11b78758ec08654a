/*
 * Logs in to the platform in two steps: a GET of the landing page collects the first cookies and
 * the csrf token, then a POST sends the credentials together with those cookies. Both steps work
 * on the caller's jar without locking, so the caller must have it to itself for the whole login.
 * An accepted HTTP status isn't enough for success, since the JSON reply must also say that the
 * login succeeded.
 */
#include "dxtrade/auth/login.hpp"

#include <nlohmann/json.hpp>

#include "dxtrade/auth/headers.hpp"
#include "dxtrade/json_reply.hpp"
#include "json/parse.hpp"
#include "json/writer.hpp"
#include "text/escape.hpp"

namespace tellaro::dxtrade {

namespace {

constexpr std::string_view kPageAccept =
    "text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,image/apng,*/"
    "*;q=0.8";

// These headers describe a page navigation, unlike the script-style API list. There is no Cookie
// header, so whatever the jar already holds is not sent with the first request.
HeaderList landing_headers() {
  return {
      {"Accept", std::string(kPageAccept)},
      {"Accept-Language", std::string(BROWSER_ACCEPT_LANGUAGE)},
      {"Accept-Encoding", std::string(BROWSER_ACCEPT_ENCODING)},
      {"Sec-CH-UA", std::string(BROWSER_SEC_CH_UA)},
      {"Sec-CH-UA-Mobile", std::string(BROWSER_SEC_CH_UA_MOBILE)},
      {"Sec-CH-UA-Platform", std::string(BROWSER_SEC_CH_UA_PLATFORM)},
      {"Sec-Fetch-Dest", "document"},
      {"Sec-Fetch-Mode", "navigate"},
      {"Sec-Fetch-Site", "none"},
      {"Sec-Fetch-User", "?1"},
      {"Upgrade-Insecure-Requests", "1"},
  };
}

// {"password":...,"username":...}: keys in byte order.
std::string login_body(const std::string& username, const std::string& password) {
  // The default nlohmann object keeps its keys sorted, so the order of the assignments below has
  // no effect on the text.
  nlohmann::json body = nlohmann::json::object();
  body["password"] = password;
  body["username"] = username;
  return json::json_value_compact_text(body);
}

// The pretty reply of a refused login, members in byte order.
std::string pretty_text(const nlohmann::json& value) {
  std::string out;
  json::PrettyWriter writer(out);
  writer.value(value);
  return out;
}

// "/loginInfoTO/successful" is the boolean true.
bool login_succeeded(const nlohmann::json& reply) {
  // The walk follows a pointer, so nothing is copied. A missing member or a non-object on the way
  // counts as a refusal, and so does a value such as 1 or "true" that isn't a JSON boolean.
  const nlohmann::json* node = &reply;
  for (const char* key : {"loginInfoTO", "successful"}) {
    if (!node->is_object()) return false;
    auto it = node->find(key);
    if (it == node->end()) return false;
    node = &*it;
  }
  return node->is_boolean() && node->get<bool>();
}

Result<void> fetch_landing_page(const PlatformAgent& agent, const std::string& base_url,
                                CookieJar& jar, std::string& csrf_token) {
  auto page = agent.get(base_url, landing_headers());
  if (!page) return net::http_status_error(std::move(page).error());
  // Cookies are merged before the reply is moved from to read its body, so they stay in the jar
  // even when that read fails.
  merge_set_cookies(jar, page->set_cookies());
  auto text = std::move(page).value().text();
  if (!text) return BrokerError::io(std::move(text).error());
  // A page without a token is no error here: the token is then empty and the login goes on.
  csrf_token = extract_csrf_token(*text);
  return {};
}

}  // namespace

PlatformAgent make_dxtrade_agent(std::string password) {
  return PlatformAgent(net::HttpAgent({std::string(BROWSER_USER_AGENT), std::chrono::seconds(30)}),
                       std::make_shared<SessionSecrets>(std::move(password)));
}

std::string dxtrade_base_url(std::string_view configured) {
  while (!configured.empty() && configured.back() == '/') configured.remove_suffix(1);
  return std::string(configured);
}

std::string extract_csrf_token(std::string_view page) {
  const std::size_t name = page.find("name=\"csrf\"");
  if (name == std::string_view::npos) return {};
  constexpr std::string_view kContent = "content=\"";
  // The search runs forward from the name, so the content attribute has to come after it:
  // name="csrf" content="ab12" gives ab12.
  const std::size_t content = page.find(kContent, name);
  if (content == std::string_view::npos) return {};
  const std::size_t start = content + kContent.size();
  const std::size_t end = page.find('"', start);
  if (end == std::string_view::npos) return {};
  return std::string(page.substr(start, end - start));
}

Result<std::string> dxtrade_login(const PlatformAgent& agent, const std::string& base_url,
                                  const std::string& username, const std::string& password,
                                  CookieJar& jar) {
  std::string csrf_token;
  if (auto landed = fetch_landing_page(agent, base_url, jar, csrf_token); !landed) {
    return std::move(landed).error();
  }

  // The two null pointers leave out the csrf and tracking headers. The Cookie value carries what
  // the landing page has just set.
  net::HttpRequest request{net::HttpMethod::Post,
                           base_url + "/api/auth/login",
                           api_header_list(base_url, nullptr, nullptr, cookie_header(jar)),
                           net::HttpBody::json(login_body(username, password)),
                           {}};
  auto sent = send_for_json(agent, std::move(request));
  if (!sent) return net::http_status_error(std::move(sent).error());
  // This comes before the reply is judged, so the cookies of a refused login are kept in the jar
  // as well.
  merge_set_cookies(jar, sent->reply.set_cookies());
  auto text = streamed_body(std::move(sent).value());
  if (!text) return std::move(text).error();
  auto reply = json::parse_json(*text);
  if (!reply) return json_read_error(reply.error(), agent.secrets());

  if (!login_succeeded(*reply)) {
    // The refusal is the server's own text, so secrets are masked before it enters the error.
    // Escaping then spares line breaks, which keeps the indented layout readable.
    const std::string shown = agent.secrets().mask(pretty_text(*reply));
    return BrokerError::login("Login failed: " + text::escape_controls(shown, {.keep = "\n"}));
  }
  return csrf_token;
}

}  // namespace tellaro::dxtrade
