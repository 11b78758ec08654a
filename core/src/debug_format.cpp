/*
 * Renders strings, doubles, optionals, lists and maps as readable text for diagnostic lines. The
 * container forms are assembled from the quoted text and number forms, so escaping and number
 * style are the same at every depth. Every function builds a fresh string and shares no state. Map
 * entries come out in the iteration order of std::unordered_map, which is unspecified, so nothing
 * should compare such texts.
 */
#include "debug_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "text/escape.hpp"

namespace tellaro::debug_format {

std::string quoted(std::string_view text) {
  std::string out;
  text::append_quoted(out, text, text::kDebugEscapes);
  return out;
}

std::string number(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The sign comes from signbit, not from a comparison, so negative zero keeps it and gives
  // "-0.0".
  std::string out = std::signbit(value) ? "-" : "";
  double mag = std::fabs(value);
  if (mag == 0) return out + "0.0";
  // Shortest round-trip digits and the exponent of the first digit.
  char buf[64];
  // With no precision given, to_chars writes the fewest digits that read back as the same double,
  // which fit easily in 64 bytes.
  auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  auto e_pos = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < e_pos; ++i) {
    if (sci[i] != '.') digits.push_back(sci[i]);
  }
  // atoi takes the exponent's sign and leading zero: "e-07" gives -7.
  int exp = std::atoi(sci.c_str() + e_pos + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int n = static_cast<int>(digits.size());
  if (mag >= 1e16 || mag < 1e-4) {
    out.append(digits, 0, 1);
    if (n > 1) {
      out.push_back('.');
      out.append(digits, 1, std::string::npos);
    }
    out.push_back('e');
    out.append(std::to_string(exp));
  } else if (exp >= n - 1) {
    out.append(digits);
    // For 1500 the digits are "15" and exp is 3, so 3 - 2 + 1 = 2 zeros follow: "1500.0".
    out.append(static_cast<std::size_t>(exp - n + 1), '0');
    out.append(".0");
  } else if (exp >= 0) {
    out.append(digits, 0, static_cast<std::size_t>(exp + 1));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(exp + 1), std::string::npos);
  } else {
    out.append("0.");
    // For 0.00123 exp is -3, so two zeros go between the point and "123".
    out.append(static_cast<std::size_t>(-exp - 1), '0');
    out.append(digits);
  }
  return out;
}

std::string optional_text(const std::optional<std::string>& value) {
  return value ? "Some(" + quoted(*value) + ")" : "None";
}

std::string optional_number(const std::optional<double>& value) {
  return value ? "Some(" + number(*value) + ")" : "None";
}

std::string text_list(const std::vector<std::string>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += quoted(list[i]);
  }
  return out + "]";
}

std::string text_map(const std::unordered_map<std::string, std::string>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) out += ", ";
    first = false;
    out += quoted(k) + ": " + quoted(v);
  }
  return out + "}";
}

std::string route_map(
    const std::unordered_map<std::string, std::unordered_map<std::string, std::string>>& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [k, v] : map) {
    if (!first) out += ", ";
    first = false;
    out += quoted(k) + ": " + text_map(v);
  }
  return out + "}";
}

}  // namespace tellaro::debug_format
