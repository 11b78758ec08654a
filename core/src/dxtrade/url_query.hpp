#pragma once

#include <string>
#include <string_view>

namespace tellaro::dxtrade {

// A text made safe to stand as one query value: every byte outside the RFC 3986 unreserved set
// (letters, digits, '-', '.', '_', '~') becomes %XX, so ordinary ids and symbols stay unchanged
// and a '&', '#' or blank cannot change the request.
std::string query_value(std::string_view text);

}  // namespace tellaro::dxtrade
