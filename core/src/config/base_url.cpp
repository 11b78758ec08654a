/*
 * Recognises the two web schemes at the start of a URL and refuses a Dxtrade configuration whose
 * base URL has neither.
 */
#include "config/base_url.hpp"

#include "debug_format.hpp"
#include "text/upper.hpp"

namespace tellaro::config {

std::string_view http_scheme_of(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (text::ascii_iequal(url.substr(0, scheme.size()), scheme)) return scheme;
  }
  return {};
}

Result<void> check_base_url(const BrokerConfig& broker) {
  if (broker.broker_type != BrokerType::Dxtrade || !http_scheme_of(broker.base_url).empty()) {
    return {};
  }
  return BrokerError::config("Invalid `base_url` " + debug_format::quoted(broker.base_url) +
                             ": it must start with https:// (or http:// for a local platform)");
}

}  // namespace tellaro::config
