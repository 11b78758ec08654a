#pragma once

// The JSON reader's failure vocabulary, shared by the record reader,
// the rules and the pull reader. Texts carry no position; the pull reader appends
// " at line L column C" where a failure meets reply text.

#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "error.hpp"
#include "result.hpp"

namespace tellaro::json {

template <class T>
using JsonResult = Result<T, JsonError>;

// What a failure says it found: "unit value", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"" (escaped as a debug string), "sequence", "map".
std::string describe_value(const nlohmann::json& value);
// "string \"...\"" for a text that is not held in a JSON value.
std::string describe_string(std::string_view text);

// "invalid type: {found}, expected {expected}"
JsonError invalid_type(const nlohmann::json& found, std::string_view expected);
JsonError invalid_type_text(std::string_view found, std::string_view expected);
// "invalid value: {found}, expected {expected}"
JsonError invalid_value(const nlohmann::json& found, std::string_view expected);
// "invalid length {length}, expected {expected}"
JsonError invalid_length(std::size_t length, std::string_view expected);
// "missing field `{key}`"
JsonError missing_field(std::string_view key);
// "duplicate field `{key}`"
JsonError duplicate_field(std::string_view key);

}  // namespace tellaro::json
