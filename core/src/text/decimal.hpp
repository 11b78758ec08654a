#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace tellaro::text {

// A whole signed decimal integer of type Int: one optional '+' or '-', then ASCII digits and
// nothing else, within Int's range.
template <class Int>
std::optional<Int> parse_signed_decimal(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars reads a minus itself but not a plus.
  std::string_view number = text.front() == '+' ? digits : text;
  Int value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

}  // namespace tellaro::text
