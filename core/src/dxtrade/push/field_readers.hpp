#pragma once

// Field readers shared by the push wire records and the symbol-suggest reply.

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/failure.hpp"

namespace tellaro::dxtrade {

// null, "NaN" and "nan": none; a number: its value (a NaN none); another string: parsed as a
// plain decimal (or inf / infinity / nan in any case), failing when it does not parse;
// boolean, array, object: fails.
json::JsonResult<std::optional<double>> nan_tolerant_f64(const nlohmann::json& value);

// Display text of any value: null empty, a number its decimal text, a string itself, anything
// else its compact JSON text.
std::string json_value_to_text(const nlohmann::json& value);

// null: none; an array of strings: the texts; anything else fails.
json::JsonResult<std::optional<std::vector<std::string>>> optional_text_list_from_json_value(
    nlohmann::json value);

// "%Y-%m-%dT%H:%M:%SZ" in UTC, the fraction of a second dropped.
std::string format_utc_timestamp(std::chrono::system_clock::time_point time);

// The string under `key` when `value` is an object holding a string there.
const std::string* string_member(const nlohmann::json& value, const char* key);

namespace rule {
// nan_tolerant_f64 as a record field rule.
struct NanTolerantF64 {
  using Value = std::optional<double>;
  static json::JsonResult<Value> from_value(nlohmann::json&& value) {
    return nan_tolerant_f64(value);
  }
};
}  // namespace rule

}  // namespace tellaro::dxtrade
