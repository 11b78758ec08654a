#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellaro::net {

// One request or reply header; lists keep their order on the wire.
struct Header {
  std::string name;
  std::string value;
};

using HeaderList = std::vector<Header>;

// Why a header may not be sent (a name that is not an HTTP token, a value holding CR, LF or
// NUL, which would split or cut the request), or none when it is fine. The text never quotes
// the value: it may be a secret.
std::optional<std::string> header_problem(const Header& header);

// ASCII case-insensitive name comparison, as HTTP header names compare.
bool header_name_equals(std::string_view a, std::string_view b);

// Every value of the named header, in list order.
std::vector<std::string> header_values(const HeaderList& headers, std::string_view name);

}  // namespace tellaro::net
