/*
 * Accepts fields whose JSON type varies and reduces them to an optional text or number. A value of
 * an unwanted kind gives a result or none, not an error; only the version that takes a Reader can
 * fail, when reading the value itself does.
 */
#include "json/lenient.hpp"

#include <cstdint>

#include "json/number_text.hpp"
#include "json/writer.hpp"

namespace tellaro::json {

std::optional<std::string> lenient_optional_text(nlohmann::json value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    case T::null:
    case T::discarded:
      return std::nullopt;
    case T::string:
      // The parameter is this function's own copy, so its string can be moved out; a caller that
      // moves its value in avoids copying the text at all.
      return std::move(*value.get_ptr<std::string*>());
    case T::boolean:
      return std::string(value.get<bool>() ? "true" : "false");
    case T::number_unsigned:
    case T::number_integer:
    case T::number_float:
      return json_number_text(value);
    default:
      return json_value_compact_text(value);
  }
}

JsonResult<std::optional<std::string>> lenient_optional_text_from_reader(Reader& reader) {
  auto value = reader.read_value();
  if (!value) return std::move(value).error();
  return lenient_optional_text(std::move(*value));
}

std::optional<double> lenient_optional_number(const nlohmann::json& value) {
  using T = nlohmann::json::value_t;
  switch (value.type()) {
    // Unsigned and signed integers are read apart because a value above the int64 range would turn
    // negative if read as signed. Past 2^53 the double may be rounded.
    case T::number_unsigned:
      return static_cast<double>(value.get<std::uint64_t>());
    case T::number_integer:
      return static_cast<double>(value.get<std::int64_t>());
    case T::number_float:
      return value.get<double>();
    default:
      return std::nullopt;
  }
}

}  // namespace tellaro::json
