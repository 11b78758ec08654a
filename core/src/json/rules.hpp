#pragma once

// Field rules of the record reader (record.hpp): how one field's JSON value becomes the member's
// value. A rule is a type with
//
//   using Value = ...;                                   // what it gives (the member's type)
//   static JsonResult<Value> from_value(nlohmann::json&& v);  // required; failures without
//                                                             // position
//   static JsonResult<Value> from_reader(Reader& r);     // optional, see below
//   static JsonResult<Value> from_stream(Reader& r);     // optional, see below
//   static constexpr Absence absence = ...;              // optional, default Absence::Default
//   template <class V> static JsonResult<V> as(const nlohmann::json& v);  // optional: from_value
//       // as V, Value or std::optional<Value>, so that Nullable<Rule> builds its value in place
//   template <class V> static JsonResult<V> number_as(const Reader::Number& n);  // optional: what
//       // as<V>(n.value()) gives, for a number read from text without building its value
//   static JsonResult<void> stream_into(Reader& r, Value& target);  // optional: what from_stream
//       // gives, stored into a data member's place without a temporary
//
// Nullable<Rule> is the rule with null giving none (OptionalText = Nullable<Text>, ...).
//
// from_stream reads the value from text and must give exactly what Reader::read_value() and
// then from_value() give, without building what it can avoid (records, lists, strings),
// following the stream rules of record.hpp. Without it, a field read by record_from_stream() is
// read_value() + from_value(). Without from_reader, a field read from text is read with
// from_stream(), else read_value() + from_value(); a failure of the rule then gets the position
// just after the value. Give a rule from_reader when it must see the text itself (nested
// records, so that their keys can fail as duplicates; lists of them). To add a rule, write such
// a type (here for shared rules, beside the record for one-off ones) and build failures with
// failure.hpp's templates.

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "json/failure.hpp"
#include "json/reader.hpp"

namespace tellaro::json {

// What an absent key means for its field.
enum class Absence {
  Default,          // the member keeps its default value (none, empty list, zero)
  Required,         // the record fails: object form "missing field `{key}`", array form
                    // "invalid length {i}, expected struct X with {n} elements"
  RequiredInArray,  // Default in the object form, Required in the array form
};

namespace rule {

// A JSON string; anything else (null included) fails, expecting "a string". Required.
template <class Rule>
struct Nullable;

// Any value into `target`: read whole, then by the rule's from_value.
template <class Rule, class V>
JsonResult<void> value_into(Reader& reader, V& target) {
  auto value = reader.read_value();
  if (!value) return std::move(value).error();
  auto result = Rule::from_value(std::move(*value));
  if (!result) return std::move(result).error();
  target = std::move(*result);
  return {};
}

// For rules that take a string as it is: a string value assigned straight from the text to
// `target` (a string, or an optional one), so that neither a temporary nor its move is made; any
// other value by the rule's from_value.
template <class Rule, class V>
TELLARO_READER_INLINE JsonResult<void> string_into(Reader& reader, V& target) {
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind != Reader::Kind::String) return value_into<Rule>(reader, target);
  auto text = reader.read_string();
  if (!text) return std::move(text).error();
  if constexpr (std::is_same_v<V, std::string>) {
    target.assign(text->data(), text->size());
  } else if (target) {
    target->assign(text->data(), text->size());
  } else {
    target.emplace(text->data(), text->size());
  }
  return {};
}

// from_stream for a rule that reads into its target: into a local, which is returned.
template <class Rule>
JsonResult<typename Rule::Value> from_stream_into(Reader& reader) {
  typename Rule::Value value;
  if (auto r = Rule::stream_into(reader, value); !r) return std::move(r).error();
  return value;
}

struct Text {
  using Value = std::string;
  static constexpr Absence absence = Absence::Required;
  static JsonResult<Value> from_value(nlohmann::json&& value);
  static JsonResult<Value> from_stream(Reader& reader) {
    return from_stream_into<Text>(reader);
  }
  // Into a string, or into an optional one (null then giving none), so that Nullable<Text>
  // reads so too.
  template <class V>
  TELLARO_READER_INLINE static JsonResult<void> stream_into(Reader& reader, V& target) {
    using Rule = std::conditional_t<std::is_same_v<V, Value>, Text, Nullable<Text>>;
    return string_into<Rule>(reader, target);
  }
};

// lenient_optional_text; from text, lenient_optional_text_from_reader. Never fails
// on a well-formed value.
struct LenientText {
  using Value = std::optional<std::string>;
  static JsonResult<Value> from_value(nlohmann::json&& value);
  static JsonResult<Value> from_reader(Reader& reader);
  static JsonResult<Value> from_stream(Reader& reader) {
    return from_stream_into<LenientText>(reader);
  }
  // A number's text is made from the number read, without a value.
  TELLARO_READER_INLINE static JsonResult<void> stream_into(Reader& reader, Value& target) {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    if (*kind != Reader::Kind::Number) return string_into<LenientText>(reader, target);
    auto number = reader.read_number();
    if (!number) return std::move(number).error();
    target = number_text(*number);
    return {};
  }
  static std::string number_text(const Reader::Number& number);
};

// lenient_optional_number: a number gives its value, anything else none.
struct LenientNumber {
  using Value = std::optional<double>;
  static JsonResult<Value> from_value(nlohmann::json&& value);
  // Nothing but a number is built: the rest is only checked, as a value would be.
  static JsonResult<Value> from_stream(Reader& reader) {
    return from_stream_into<LenientNumber>(reader);
  }
  TELLARO_READER_INLINE static JsonResult<void> stream_into(Reader& reader, Value& target) {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    if (*kind == Reader::Kind::Number) {
      auto number = reader.read_number();
      if (!number) return std::move(number).error();
      target = number->as_double();
      return {};
    }
    if (auto c = reader.check_value(); !c) return c;
    target.reset();
    return {};
  }
};

// A required scalar whose from_value is Self::as<Value> (rules.cpp has as<Value> and
// as<std::optional<Value>>), and whose from_number is Self::number_as<Value> where it has one.
template <class Self, class V>
struct Scalar {
  using Value = V;
  static constexpr Absence absence = Absence::Required;
  static JsonResult<Value> from_value(nlohmann::json&& value) {
    return Self::template as<Value>(value);
  }
  static JsonResult<Value> from_number(const Reader::Number& number)
    requires requires { Self::template number_as<Value>(number); }
  {
    return Self::template number_as<Value>(number);
  }
};

// An integer of type Int from a number read from text, as Rule::as<V> reads its value; the value
// is built only for the failure text.
template <class Int, class Rule, class V>
JsonResult<V> integer_from_number(const Reader::Number& number) {
  using T = nlohmann::json::value_t;
  if (number.type == T::number_unsigned) {
    if (number.unsigned_value <= static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
      return V(static_cast<Int>(number.unsigned_value));
    }
  } else if (number.type == T::number_integer) {
    if (number.signed_value >= std::numeric_limits<Int>::min() &&
        number.signed_value <= std::numeric_limits<Int>::max()) {
      return V(static_cast<Int>(number.signed_value));
    }
  }
  return Rule::template as<V>(number.value());
}

// An integer within the signed 64-bit range. A double (1.0 included), string, boolean, array or
// object: invalid type, expecting "i64"; an unsigned integer above 2^63-1: invalid value.
struct I64 : Scalar<I64, std::int64_t> {
  template <class V>
  static JsonResult<V> as(const nlohmann::json& value);
  template <class V>
  static JsonResult<V> number_as(const Reader::Number& number) {
    return integer_from_number<std::int64_t, I64, V>(number);
  }
};
// An integer within the signed 32-bit range ("i32"; out of range: invalid value). Required.
struct I32 : Scalar<I32, std::int32_t> {
  template <class V>
  static JsonResult<V> as(const nlohmann::json& value);
  template <class V>
  static JsonResult<V> number_as(const Reader::Number& number) {
    return integer_from_number<std::int32_t, I32, V>(number);
  }
};

// Any JSON number as a double (integers converted to the nearest double); anything else (null
// and numeric strings included) fails, expecting "f64". Required.
struct F64 : Scalar<F64, double> {
  template <class V>
  static JsonResult<V> as(const nlohmann::json& value);
  template <class V>
  static JsonResult<V> number_as(const Reader::Number& number) {
    return V(number.as_double());
  }
};

// A JSON boolean; anything else fails, expecting "a boolean". Required.
struct Bool : Scalar<Bool, bool> {
  template <class V>
  static JsonResult<V> as(const nlohmann::json& value);
};

// Any value held as it is, null included (absent: the member's default, a null value).
struct Json {
  using Value = nlohmann::json;
  static JsonResult<Value> from_value(nlohmann::json&& value);
};

// An object whose every value is a string: the map (a non-string value fails, expecting
// "a string"); anything else, null included, fails, expecting "a map". Required.
struct StringMap {
  using Value = std::unordered_map<std::string, std::string>;
  static constexpr Absence absence = Absence::Required;
  static JsonResult<Value> from_value(nlohmann::json&& value);
};

// Rule, with null giving none: null is none, anything else is read by Rule, failing as Rule
// fails. It reads from text the ways Rule does (from_reader, from_stream, from_number), and an
// absent key leaves none.
template <class Rule>
struct Nullable {
  using Value = std::optional<typename Rule::Value>;
  static JsonResult<Value> from_value(nlohmann::json&& value) {
    if (value.is_null()) return Value();
    if constexpr (requires { Rule::template as<Value>(value); }) {
      return Rule::template as<Value>(value);
    } else {
      return wrap(Rule::from_value(std::move(value)));
    }
  }
  static JsonResult<Value> from_reader(Reader& reader)
    requires requires { Rule::from_reader(reader); }
  {
    return null_or(reader, [&reader] { return Rule::from_reader(reader); });
  }
  static JsonResult<Value> from_stream(Reader& reader)
    requires requires { Rule::from_stream(reader); }
  {
    if constexpr (requires(Value& v) { Rule::template stream_into<Value>(reader, v); }) {
      return from_stream_into<Nullable>(reader);
    } else {
      return null_or(reader, [&reader] { return Rule::from_stream(reader); });
    }
  }
  TELLARO_READER_INLINE static JsonResult<void> stream_into(Reader& reader, Value& target)
    requires requires { Rule::template stream_into<Value>(reader, target); }
  {
    return Rule::template stream_into<Value>(reader, target);
  }
  static JsonResult<Value> from_number(const Reader::Number& number)
    requires requires { Rule::template number_as<Value>(number); }
  {
    return Rule::template number_as<Value>(number);
  }
  // What null gives, for a value read from text without a from_stream of its own.
  static Value from_null() { return Value(); }

 private:
  static JsonResult<Value> wrap(JsonResult<typename Rule::Value>&& result) {
    if (!result) return std::move(result).error();
    return Value(std::move(*result));
  }
  template <class Read>
  static JsonResult<Value> null_or(Reader& reader, Read read) {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    if (*kind == Reader::Kind::Null) {
      if (auto s = reader.skip_value(); !s) return std::move(s).error();
      return Value();
    }
    return wrap(read());
  }
};

using OptionalText = Nullable<Text>;
using OptionalI64 = Nullable<I64>;
using OptionalI32 = Nullable<I32>;
using OptionalF64 = Nullable<F64>;
using OptionalBool = Nullable<Bool>;
// Any value held as it is; null gives none. Never fails.
using AnyValue = Nullable<Json>;
using TextMap = Nullable<StringMap>;

// Adapts a reader function `JsonResult<V> fn(nlohmann::json)` (position_from_json_value, ...),
// and optionally its stream form `JsonResult<V> stream(Reader&)` (position_from_json_stream).
template <class V, JsonResult<V> (*Fn)(nlohmann::json), auto Stream = nullptr>
struct Via {
  using Value = V;
  static JsonResult<Value> from_value(nlohmann::json&& value) { return Fn(std::move(value)); }
  static JsonResult<Value> from_stream(Reader& reader)
    requires(!std::is_null_pointer_v<decltype(Stream)>)
  {
    return Stream(reader);
  }
};

}  // namespace rule
}  // namespace tellaro::json
