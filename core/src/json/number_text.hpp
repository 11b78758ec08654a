#pragma once

// Number text: integers in plain decimal; a double in its shortest form that reads
// back the same, positional when the decimal exponent E of its first digit lies in -5..15 (whole
// values end in ".0"), otherwise d[.ddd]e(+|-)E; negative zero "-0.0".

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace tellaro::json {

// Appends the double rule's text. A value that is not finite appends "null" (what the JSON
// writers write for it).
void append_double_text(std::string& out, double value);
std::string double_text(double value);

void append_integer_text(std::string& out, std::int64_t value);
void append_unsigned_text(std::string& out, std::uint64_t value);

// The decimal text of a JSON number: an unsigned or signed integer in plain decimal, a double by
// the double rule. Never fails; a value that is not a number gives its compact JSON text.
std::string json_number_text(const nlohmann::json& number);
void append_json_number_text(std::string& out, const nlohmann::json& number);

}  // namespace tellaro::json
