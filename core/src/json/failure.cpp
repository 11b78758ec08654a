/*
 * Words the JSON reader's failures so that the same fault reads the same wherever it is found. The
 * describe functions turn a value into a short phrase, and the others set that phrase, a length or
 * a key into a fixed sentence. The expected text is inserted unchanged, so callers supply a full
 * phrase with its own article.
 */
#include "json/failure.hpp"

#include <fmt/format.h>

#include "debug_format.hpp"
#include "json/number_text.hpp"

namespace tellaro::json {

std::string describe_string(std::string_view text) {
  return "string " + debug_format::quoted(text);
}

std::string describe_value(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  // Scalars show their content, while arrays, objects and binary data are named by kind only,
  // which keeps the message short however large the value is.
  switch (value.type()) {
    case T::null:
    case T::discarded:
      return "unit value";
    case T::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case T::number_unsigned:
    case T::number_integer:
      return "integer `" + json_number_text(value) + "`";
    case T::number_float:
      return "floating point `" + json_number_text(value) + "`";
    case T::string:
      // get_ptr reads the string in place, without copying it out of the value.
      return describe_string(*value.get_ptr<const std::string*>());
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    case T::binary:
      return "byte array";
  }
  return "unit value";
}

// For true and the expectation "a float" this gives "invalid type: boolean `true`, expected a
// float".
JsonError invalid_type(const nlohmann::json& found, std::string_view expected) {
  return invalid_type_text(describe_value(found), expected);
}

JsonError invalid_type_text(std::string_view found, std::string_view expected) {
  // The found text is an argument, not part of the format, so braces inside it are printed as they
  // stand.
  return JsonError{fmt::format("invalid type: {}, expected {}", found, expected)};
}

JsonError invalid_value(const nlohmann::json& found, std::string_view expected) {
  return JsonError{fmt::format("invalid value: {}, expected {}", describe_value(found), expected)};
}

JsonError invalid_length(std::size_t length, std::string_view expected) {
  return JsonError{fmt::format("invalid length {}, expected {}", length, expected)};
}

JsonError missing_field(std::string_view key) {
  return JsonError{fmt::format("missing field `{}`", key)};
}

JsonError duplicate_field(std::string_view key) {
  return JsonError{fmt::format("duplicate field `{}`", key)};
}

}  // namespace tellaro::json
