#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tellaro::text {

// The text with each stretch that holds a non-empty secret replaced by "***"; occurrences that
// overlap make one stretch. A secret is found as its bytes stand, and in the text read as JSON
// string content (\" \\ \/ \b \f \n \r \t and \uXXXX in either case, surrogate pairs included),
// since a peer that echoes a request may quote it in JSON; in the text read as JSON twice, for a
// peer that quotes our JSON request as a string of its JSON reply; and with only its \" read as
// quotes, for a peer that escapes quotes alone. Time and memory follow the length of the text
// and the secrets, whatever either holds.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace tellaro::text
