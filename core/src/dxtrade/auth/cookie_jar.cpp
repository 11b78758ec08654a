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

void merge_set_cookies(CookieJar& jar, const std::vector<std::string>& set_cookie_values) {
  for (const std::string& header : set_cookie_values) {
    std::string_view pair(header);
    pair = pair.substr(0, pair.find(';'));
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos) continue;
    auto name = text::trim_unicode(pair.substr(0, eq));
    auto value = text::trim_unicode(pair.substr(eq + 1));
    jar.insert_or_assign(std::string(name), std::string(value));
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
