#include "dxtrade/base_url.hpp"

#include <string>

#include "debug_format.hpp"
#include "net/url.hpp"
#include "text/upper.hpp"

namespace tellaro::dxtrade {

namespace {

// An address libcurl wrote in dotted form (it rewrites 127.1, 0x7f.1 and 2130706433 so) within
// 127.0.0.0/8. Any other spelling, such as 127.0.0.08 or 127.0.0.1., is a name it would look up.
bool is_loopback_ipv4(std::string_view host) {
  int numbers = 0;
  for (;;) {
    const std::size_t dot = host.find('.');
    const std::string_view digits = host.substr(0, dot);
    if (digits.empty() || digits.size() > 3 || (digits.size() > 1 && digits[0] == '0')) {
      return false;
    }
    int value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (numbers == 0 && value != 127)) return false;
    ++numbers;
    if (dot == std::string_view::npos) return numbers == 4;
    host.remove_prefix(dot + 1);
  }
}

bool is_loopback(const net::UrlParts& parts) {
  // libcurl writes every spelling of the IPv6 loopback address as [::1].
  return text::ascii_iequal(parts.host, "localhost") || parts.host == "[::1]" ||
         is_loopback_ipv4(parts.host);
}

}  // namespace

std::string_view http_scheme_of(std::string_view url) {
  for (std::string_view scheme : {"https://", "http://"}) {
    if (text::ascii_iequal(url.substr(0, scheme.size()), scheme)) return scheme;
  }
  return {};
}

Result<void> check_base_url(std::string_view url) {
  const auto refused = [&](std::string_view why) {
    return BrokerError::config("Invalid `base_url` " + debug_format::quoted(net::shown_url(url)) +
                               ": " + std::string(why));
  };
  const std::string_view scheme = http_scheme_of(url);
  if (scheme.empty()) {
    return refused("it must start with https:// (or http:// for a local platform)");
  }
  auto parts = net::read_url(std::string(url));
  if (!parts) return refused("it is not a valid URL (" + parts.error() + ")");
  // An '@' that libcurl puts in the path, query or fragment still reads as user information
  // ("https://trader:2024/Summer@host" goes to host "trader"); no platform's URL holds one.
  if (parts->has_user_info || url.find('@') != std::string_view::npos) {
    return refused(
        "it must not hold a user name or password (remove the part up to \"@\"; the login takes "
        "them from the credential store)");
  }
  // libcurl decodes a percent-encoded host, but the push channel would look up the text as
  // written: only a host written out plainly is known to be this machine.
  if (scheme == "http://" &&
      (!is_loopback(*parts) || net::url_authority(url).find('%') != std::string_view::npos)) {
    return refused(
        "http:// would send the password unencrypted, so it is only for a platform on this "
        "machine (localhost, 127.0.0.0/8 or [::1]); use https://");
  }
  return {};
}

}  // namespace tellaro::dxtrade
