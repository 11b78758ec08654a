/*
 * Converts loosely typed JSON values into plain C++ values: tolerant numbers, display text, lists
 * of strings and members looked up by key, plus a time point into UTC text. The number reader
 * takes a JSON number directly and sends a string through a strict grammar check before the C
 * library parses it. Failures come back as results that carry the expectation text. Nothing is
 * shared between calls except a C locale that is created once.
 */
#include "dxtrade/push/field_readers.hpp"

#include <locale.h>
#include <stdlib.h>

#include <cmath>
#include <cstdlib>

#include "json/epoch_text.hpp"
#include "json/lenient.hpp"
#include "json/number_text.hpp"
#include "json/record.hpp"
#include "json/writer.hpp"

namespace tellaro::dxtrade {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only ASCII letters of `text`, whatever the locale; `lower_word` must already be lower case
// or it can never match.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != lower_word[i]) return false;
  }
  return true;
}

// [+-] (digits [. digits] | . digits) [(e|E) [+-] digits], or [+-] inf | infinity | nan.
bool is_decimal_float(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::string_view rest = text.substr(i);
  if (equals_ignoring_case(rest, "inf") || equals_ignoring_case(rest, "infinity") ||
      equals_ignoring_case(rest, "nan")) {
    return true;
  }
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." and "+"
  // fail.
  if (digits == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return false;
  }
  // Anything left over refuses the text: "1.5x" stops at index 3 of 4.
  return i == text.size();
}

}  // namespace

json::JsonResult<std::optional<double>> nan_tolerant_f64(const nlohmann::json& value) {
  if (value.is_null()) return std::optional<double>();
  if (value.is_number()) {
    const double number = *json::lenient_optional_number(value);
    if (std::isnan(number)) return std::optional<double>();
    return std::optional<double>(number);
  }
  if (const auto* text = value.get_ptr<const std::string*>()) {
    // Only these two spellings mean none. "NAN" or "-nan" pass the grammar below and come back as
    // a NaN number.
    if (*text == "NaN" || *text == "nan") return std::optional<double>();
    if (!is_decimal_float(*text))
      return json::invalid_value(value, json::kTolerantFloatExpectation);
    // The grammar check leaves strtod nothing it would stop early on or read otherwise (no
    // spaces, no hex, no "nan(...)"); the C locale fixes '.' as the decimal point. strtod rounds
    // to nearest and gives infinity or zero beyond the double range.
    static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    return std::optional<double>(strtod_l(text->c_str(), nullptr, c_locale));
  }
  return json::invalid_type(value, json::kTolerantFloatExpectation);
}

std::string json_value_to_text(const nlohmann::json& value) {
  if (value.is_null()) return {};
  // Returned without quotes, which the compact JSON text below would add.
  if (const auto* text = value.get_ptr<const std::string*>()) return *text;
  if (value.is_number()) return json::json_number_text(value);
  return json::json_value_compact_text(value);
}

json::JsonResult<std::optional<std::vector<std::string>>> optional_text_list_from_json_value(
    nlohmann::json value) {
  return json::rule::OptionalList<json::rule::Text>::from_value(std::move(value));
}

std::string format_utc_timestamp(std::chrono::system_clock::time_point time) {
  // Floor goes towards the past, also before 1970: 1.7 s after the epoch gives 1, 1.7 s before it
  // gives -2.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  return json::format_epoch_millis(static_cast<std::int64_t>(seconds) * 1000);
}

// The pointer looks into `value`, so it lasts only as long as that member does; null covers a
// non-object, a missing key and a non-string alike.
const std::string* string_member(const nlohmann::json& value, const char* key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  if (it == value.end()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace tellaro::dxtrade
