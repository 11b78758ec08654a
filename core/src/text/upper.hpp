#pragma once

#include <string>
#include <string_view>

namespace tellaro::text {

// Full Unicode upper-casing of UTF-8 text: a character may become several ("ß" gives "SS").
// Bytes that are not valid UTF-8 are copied unchanged.
std::string to_upper_full(std::string_view text);

// Equal when ASCII letters are compared without regard to case; every other byte must match.
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace tellaro::text
