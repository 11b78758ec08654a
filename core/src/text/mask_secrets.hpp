#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellaro::text {

// The text with every occurrence of each non-empty secret replaced by "***". A secret is found
// as it is and in any JSON string escaping of it (\" \\ \/ \b \f \n \r \t and \uXXXX in either
// case, surrogate pairs included), since a peer that echoes a request may quote it in JSON.
// Where two secrets match at one place the longer match is replaced.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tellaro::text
