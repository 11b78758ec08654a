#pragma once

// Lenient field rules. Neither rule fails because of the kind of value it meets.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "json/failure.hpp"
#include "json/reader.hpp"

namespace tellaro::json {

// null: none; a number: json_number_text; a string: itself (the empty string gives the empty
// text); true/false: "true"/"false"; an array or object: its compact JSON text.
std::optional<std::string> lenient_optional_text(nlohmann::json value);

// Reads one complete value from `reader` and applies lenient_optional_text. Fails only when the
// text is not well-formed JSON there (the reader's failure, unchanged).
JsonResult<std::optional<std::string>> lenient_optional_text_from_reader(Reader& reader);

// A number (integers converted to the nearest double): its value; anything else, every string
// included: none.
std::optional<double> lenient_optional_number(const nlohmann::json& value);

// The expectation text of the push channel's tolerant float rule (27 characters).
inline constexpr std::string_view kTolerantFloatExpectation = "a float or the string \"NaN\"";

}  // namespace tellaro::json
