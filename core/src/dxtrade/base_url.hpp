#pragma once

#include <string_view>

#include "error.hpp"
#include "result.hpp"

namespace tellaro::dxtrade {

// "https://" or "http://" when the URL starts with that scheme in any letter case; else empty.
std::string_view http_scheme_of(std::string_view url);

// The base URL carries the login with its password, every REST call and the push channel. So it
// must be https://, or http:// to this machine only (localhost, 127.0.0.0/8 or [::1]), read as
// libcurl reads it, and hold no '@': neither user information, which the push channel refuses,
// nor an '@' in the path, query or fragment, which a person reads as user information. Anything
// else would send the password unencrypted (a guessed scheme is plain http) or never work. The
// Config error shows the value quoted and escaped, as shown_url hides it.
Result<void> check_base_url(std::string_view url);

}  // namespace tellaro::dxtrade
