#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tellaro::dxtrade {

// The system's own cookies: name to value, attributes dropped, nothing ever removed.
using CookieJar = std::unordered_map<std::string, std::string>;

// The jar once the broker shares it with the stream starter and the push reader.
struct SharedCookieJar {
  std::mutex mutex;
  CookieJar jar;
};
using CookieJarHandle = std::shared_ptr<SharedCookieJar>;

// "name=value" pairs joined with "; ", in the map's order; empty jar, empty text.
std::string cookie_header(const CookieJar& jar);

// The name and value a Set-Cookie value sets: the part before the first ';' split at its first
// '=', both sides trimmed; none without '='.
std::optional<std::pair<std::string_view, std::string_view>> set_cookie_pair(
    std::string_view set_cookie_value);

// A cookie value without the double quotes RFC 6265 allows around it: what the cookie stands
// for. The jar keeps the value as set, quotes included, since that is what a browser sends back.
std::string_view unquoted_cookie_value(std::string_view value);

// Merges each Set-Cookie value, in order, as set_cookie_pair reads it: the part before the first
// ';' split at its first '=', both sides trimmed; a value without '=' changes nothing.
void merge_set_cookies(CookieJar& jar, const std::vector<std::string>& set_cookie_values);

// The name of every "; "-separated piece of a Cookie header (the whole piece when it has no
// '='). Always at least one name.
std::vector<std::string_view> cookie_names(std::string_view cookie_header_text);

}  // namespace tellaro::dxtrade
