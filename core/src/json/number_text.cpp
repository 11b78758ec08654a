/*
 * Turns numbers into text by appending to a caller's string; the functions that return a string
 * wrap the appending ones. A double is printed in scientific form first, then taken apart into
 * digits and exponent and laid out again. A JSON value goes to the function for its stored type.
 */
#include "json/number_text.hpp"

#include <charconv>
#include <cmath>

#include "json/writer.hpp"

namespace tellaro::json {

void append_double_text(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The sign is written before the zero test, so -0.0 keeps it, and the steps below see no minus.
  if (std::signbit(value)) {
    out += '-';
    value = -value;
  }
  if (value == 0) {
    out += "0.0";
    return;
  }
  // The shortest round-trip digits, in scientific form: "d[.ddd]e(+|-)XX".
  char buf[40];
  // With no precision given, a double yields at most 17 digits, which fit digits[20].
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const char* const end = res.ptr;
  char digits[20];
  int n = 0;
  const char* p = buf;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  ++p;  // sign
  int exponent = 0;
  for (; p != end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;

  if (exponent >= -5 && exponent <= 15) {
    if (exponent >= n - 1) {
      // 1500 has digits 15 and exponent 3, so 3 - 2 + 1 = 2 zeros follow.
      out.append(digits, n);
      out.append(static_cast<std::size_t>(exponent - n + 1), '0');
      out += ".0";
    } else if (exponent >= 0) {
      // 12.5 has digits 125 and exponent 1: two digits before the point, one after.
      out.append(digits, exponent + 1);
      out += '.';
      out.append(digits + exponent + 1, n - exponent - 1);
    } else {
      out += "0.";
      // 0.00125 has exponent -3, so two zeros precede 125.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out.append(digits, n);
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, n - 1);
  }
  out += 'e';
  out += negative_exponent ? '-' : '+';
  // Going through an integer drops the padding zero: 1e-06 becomes 1e-6.
  append_integer_text(out, negative_exponent ? -exponent : exponent);
}

std::string double_text(double value) {
  std::string out;
  append_double_text(out, value);
  return out;
}

void append_integer_text(std::string& out, std::int64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_unsigned_text(std::string& out, std::uint64_t value) {
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void append_json_number_text(std::string& out, const nlohmann::json& number) {
  using T = nlohmann::json::value_t;
  switch (number.type()) {
    case T::number_unsigned:
      append_unsigned_text(out, number.get<std::uint64_t>());
      return;
    case T::number_integer:
      append_integer_text(out, number.get<std::int64_t>());
      return;
    case T::number_float:
      append_double_text(out, number.get<double>());
      return;
    default:
      append_compact_json(out, number);
  }
}

std::string json_number_text(const nlohmann::json& number) {
  std::string out;
  append_json_number_text(out, number);
  return out;
}

}  // namespace tellaro::json
