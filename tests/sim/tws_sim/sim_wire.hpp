#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellaro::sim {

// One message as a list of text fields.
using Fields = std::vector<std::string>;

// The fields NUL-terminated, behind a 4-byte big-endian length.
std::string encode_message(const Fields& fields);
std::string frame_bytes(std::string_view payload);
// The first whole frame's payload, taken off the front of `buffer`.
std::optional<std::string> take_payload(std::string& buffer);
Fields split_payload(std::string_view payload);

}  // namespace tellaro::sim
