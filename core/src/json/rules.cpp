/*
 * Turns one field's JSON value into a member's value, or into a failure saying what was expected.
 * The integer rules share one range check, the lenient rules hand over to the lenient functions,
 * and the string, map and raw JSON rules move their content out of the value given, which is spent
 * afterwards. Scalar rules are templates over the result type, so one body serves a plain member
 * and an optional one.
 */
#include "json/rules.hpp"

#include <limits>

#include "json/lenient.hpp"
#include "json/number_text.hpp"

namespace tellaro::json::rule {

namespace {

using T = nlohmann::json::value_t;

// The stored type picks the branch, so a double such as 1.0 fails as a wrong type, while an
// integer outside Int fails as a wrong value. Int sets the range, V only the wrapping.
template <class Int, class V>
JsonResult<V> integer_in_range(const nlohmann::json& value, std::string_view expected) {
  switch (value.type()) {
    case T::number_unsigned: {
      const auto u = value.get<std::uint64_t>();
      // Compared as unsigned before the cast, which could change the number: for a 32-bit Int
      // 2147483647 passes and 2147483648 fails.
      if (u > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return invalid_value(value, expected);
      }
      return V(static_cast<Int>(u));
    }
    case T::number_integer: {
      const auto i = value.get<std::int64_t>();
      if (i < std::numeric_limits<Int>::min() || i > std::numeric_limits<Int>::max()) {
        return invalid_value(value, expected);
      }
      return V(static_cast<Int>(i));
    }
    default:
      return invalid_type(value, expected);
  }
}

}  // namespace

JsonResult<Text::Value> Text::from_value(nlohmann::json&& value) {
  if (auto* s = value.get_ptr<std::string*>()) return std::move(*s);
  return invalid_type(value, "a string");
}

JsonResult<LenientText::Value> LenientText::from_value(nlohmann::json&& value) {
  return lenient_optional_text(std::move(value));
}

JsonResult<LenientText::Value> LenientText::from_reader(Reader& reader) {
  return lenient_optional_text_from_reader(reader);
}

std::string LenientText::number_text(const Reader::Number& number) {
  return json_number_text(number.value());
}

JsonResult<LenientNumber::Value> LenientNumber::from_value(nlohmann::json&& value) {
  return lenient_optional_number(value);
}

template <class V>
JsonResult<V> I64::as(const nlohmann::json& value) {
  return integer_in_range<std::int64_t, V>(value, "i64");
}
// The template's body is visible only in this file, so both result types are instantiated here;
// another V would not link.
template JsonResult<I64::Value> I64::as(const nlohmann::json&);
template JsonResult<std::optional<I64::Value>> I64::as(const nlohmann::json&);

template <class V>
JsonResult<V> I32::as(const nlohmann::json& value) {
  return integer_in_range<std::int32_t, V>(value, "i32");
}
template JsonResult<I32::Value> I32::as(const nlohmann::json&);
template JsonResult<std::optional<I32::Value>> I32::as(const nlohmann::json&);

template <class V>
JsonResult<V> F64::as(const nlohmann::json& value) {
  // None here means the value was no number, so null and "1.5" fail too.
  if (auto n = lenient_optional_number(value)) return V(*n);
  return invalid_type(value, "f64");
}
template JsonResult<F64::Value> F64::as(const nlohmann::json&);
template JsonResult<std::optional<F64::Value>> F64::as(const nlohmann::json&);

template <class V>
JsonResult<V> Bool::as(const nlohmann::json& value) {
  if (value.is_boolean()) return V(value.get<bool>());
  return invalid_type(value, "a boolean");
}
template JsonResult<Bool::Value> Bool::as(const nlohmann::json&);
template JsonResult<std::optional<Bool::Value>> Bool::as(const nlohmann::json&);

JsonResult<Json::Value> Json::from_value(nlohmann::json&& value) { return std::move(value); }

JsonResult<StringMap::Value> StringMap::from_value(nlohmann::json&& value) {
  auto* object = value.get_ptr<nlohmann::json::object_t*>();
  if (object == nullptr) return invalid_type(value, "a map");
  Value map;
  map.reserve(object->size());
  for (auto& [key, member] : *object) {
    auto* s = member.get_ptr<std::string*>();
    // The failure is built from the offending member, not the whole map, and the entries gathered
    // so far are dropped: {"a":"x","b":1} fails on the 1.
    if (s == nullptr) return invalid_type(member, "a string");
    map.insert_or_assign(key, std::move(*s));
  }
  return map;
}

}  // namespace tellaro::json::rule
