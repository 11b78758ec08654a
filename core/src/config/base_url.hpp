#pragma once

#include <string_view>

#include "config/config.hpp"
#include "error.hpp"
#include "result.hpp"

namespace tellaro::config {

// "https://" or "http://" when the URL starts with that scheme in any letter case; else empty.
std::string_view http_scheme_of(std::string_view url);

// A DXtrade base URL carries the REST calls and the push channel, so only http:// and https://
// can work; anything else would have libcurl guess plain http and send the login unencrypted.
// Other broker kinds never use it. The Config error shows the value quoted and escaped.
Result<void> check_base_url(const BrokerConfig& broker);

}  // namespace tellaro::config
