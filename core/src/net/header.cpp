/*
 * Validates headers before sending and looks them up by name. Every name comparison goes through
 * header_name_equals, so case is ignored in the same way everywhere.
 */
#include "net/header.hpp"

#include <algorithm>
#include <cstring>

#include "text/upper.hpp"

namespace tellaro::net {

namespace {

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // strchr also finds the terminating NUL of its string, so without the second test a NUL byte
  // would count as a token character.
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

}  // namespace

std::optional<std::string> header_problem(const Header& header) {
  if (header.name.empty() || !std::all_of(header.name.begin(), header.name.end(), is_token_char)) {
    return "invalid header name";
  }
  // The length of 3 is given because the literal holds a NUL, where a plain C string would end.
  if (header.value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return "header " + header.name + " holds CR, LF or NUL in its value";
  }
  return std::nullopt;
}

bool header_name_equals(std::string_view a, std::string_view b) { return text::ascii_iequal(a, b); }

std::vector<std::string> header_values(const HeaderList& headers, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& h : headers) {
    if (header_name_equals(h.name, name)) values.push_back(h.value);
  }
  return values;
}

}  // namespace tellaro::net
