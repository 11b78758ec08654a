/*
 * Translates between cookie headers and the name-to-value jar: Set-Cookie values are split and
 * merged in, and the jar is written out as one Cookie value. The splitting functions return views
 * into the caller's text, which must outlive them, while merging copies into the jar. Nothing here
 * locks, so a shared jar's mutex has to be held by the caller.
 */
#include "dxtrade/auth/cookie_jar.hpp"

#include "text/trim.hpp"

namespace tellaro::dxtrade {

std::string cookie_header(const CookieJar& jar) {
  std::string out;
  bool first = true;
  for (const auto& [name, value] : jar) {
    if (!first) out += "; ";
    first = false;
    out += name;
    out += '=';
    out += value;
  }
  return out;
}

std::optional<std::pair<std::string_view, std::string_view>> set_cookie_pair(
    std::string_view set_cookie_value) {
  const std::string_view pair = set_cookie_value.substr(0, set_cookie_value.find(';'));
  const std::size_t eq = pair.find('=');
  if (eq == std::string_view::npos) return std::nullopt;
  return std::pair{text::trim_unicode(pair.substr(0, eq)), text::trim_unicode(pair.substr(eq + 1))};
}

std::string_view unquoted_cookie_value(std::string_view value) {
  // The size check keeps a lone '"' from counting as both the opening and the closing quote.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

void merge_set_cookies(CookieJar& jar, const std::vector<std::string>& set_cookie_values) {
  for (const std::string& header : set_cookie_values) {
    if (auto pair = set_cookie_pair(header)) {
      // A later value replaces an earlier one of the same name: "a=1" then "a=2" leaves "2".
      jar.insert_or_assign(std::string(pair->first), std::string(pair->second));
    }
  }
}

std::vector<std::string_view> cookie_names(std::string_view cookie_header_text) {
  std::vector<std::string_view> names;
  std::size_t pos = 0;
  while (true) {
    std::size_t next = cookie_header_text.find("; ", pos);
    std::string_view piece = cookie_header_text.substr(
        pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
    names.push_back(piece.substr(0, piece.find('=')));
    if (next == std::string_view::npos) break;
    pos = next + 2;
  }
  return names;
}

}  // namespace tellaro::dxtrade
