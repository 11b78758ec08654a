#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tellaro::net {

// A URL as a transfer reads it: libcurl's own parser with the flags a transfer uses, so what a
// check finds here is what would be sent.
struct UrlParts {
  std::string scheme;          // lower case; "http" when the URL names none
  bool has_user_info = false;  // a user name or password, even an empty one
  std::string host;            // percent-decoded, IPv4 numbers dotted, IPv6 in brackets
};

// libcurl's reason when it cannot read the URL.
Result<UrlParts, std::string> read_url(const std::string& url);

// The authority as written: after "scheme:" and its slashes (from the start when the text has
// no scheme, which libcurl takes for http), up to the first '/', '?' or '#'.
std::string_view url_authority(std::string_view url);

// Where the URL's path, query or fragment starts: what follows the authority. The URL's size
// when there is none.
std::size_t after_authority(std::string_view url);

// A URL as a line may show it: as written when it holds no '@'; otherwise all from after
// "scheme://" up to its last '@' as "***", wherever libcurl would put that '@' (user
// information, path, query or fragment), since a password may hold '@' and '/' itself.
std::string shown_url(std::string_view url);

}  // namespace tellaro::net
