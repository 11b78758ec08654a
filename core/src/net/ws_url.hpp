#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tellaro::net {

// A ws:// or wss:// URL taken apart for connecting.
struct WsUrl {
  bool secure = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::uint16_t port = 0;
  std::string target;  // path and query as written, "/" when empty
};

// Fails with a reason for other schemes, user info, fragments, bad ports, blanks or controls.
Result<WsUrl, std::string> parse_ws_url(std::string_view url);

}  // namespace tellaro::net
