#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The layout rules the reports share: widths count characters (UTF-8 code points), values are
// never cut unless a report says so.
namespace tellaro::cli {

std::size_t char_count(std::string_view text);
std::string pad_right(std::string_view text, std::size_t width);  // left-aligned
std::string pad_left(std::string_view text, std::size_t width);   // right-aligned

// Fixed-point text with `decimals` digits, rounded to nearest on the exact value; "NaN", "inf",
// "-inf" for values that are not finite.
std::string fixed(double value, int decimals);
// The shortest decimal text that reads back as the same value, never with an exponent; a whole
// value has no decimal point.
std::string plain_number(double value);

std::string_view text_or(const std::optional<std::string>& text, std::string_view absent);

// A text from the server as the human-readable reports and diagnostics show it: control
// characters escaped (text/escape.hpp). Widths are counted on this form.
std::string shown(std::string_view text);
std::string shown_or(const std::optional<std::string>& text, std::string_view absent);
// "account A" or "accounts A, B", each id shown.
std::string accounts_phrase(const std::vector<std::string>& accounts);

}  // namespace tellaro::cli
