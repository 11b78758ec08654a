#pragma once

#include <string>
#include <string_view>

namespace tellaro::text {

// How one notation writes a string between double quotes. A double quote and a backslash are
// always written after a backslash; bytes below 0x20 (and DEL when `escape_del`) are escaped.
struct EscapeTable {
  // Pairs of a byte and the letter of its short escape, e.g. "\nn\tt" for \n and \t.
  std::string_view short_escapes;
  bool escape_del = false;
  // The {fmt} pattern for an escaped byte without a short escape, given the byte as a number.
  std::string_view other_byte;
};

// JSON: \b \t \n \f \r, others as \u00XX.
extern const EscapeTable kJsonEscapes;
// TOML basic strings: as JSON, and DEL, written \uXXXX.
extern const EscapeTable kTomlEscapes;
// Diagnostics: \n \r \t \0, others as \u{x}, DEL included.
extern const EscapeTable kDebugEscapes;

// Appends `text` between double quotes, escaped by `table`; every other byte goes as it is.
void append_quoted(std::string& out, std::string_view text, const EscapeTable& table);

}  // namespace tellaro::text
