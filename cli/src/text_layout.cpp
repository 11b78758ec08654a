/*
 * Turns values and platform texts into the pieces the reports are laid out with. The padding
 * functions measure with char_count, so text must go through shown first: escaping can lengthen
 * it. Both number formatters hand values that are not finite to non_finite_text.
 */
#include "text_layout.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>

#include "text/escape.hpp"

namespace tellaro::cli {

namespace {
// UTF-8 continuation bytes have the form 10xxxxxx. The two bytes C3 A9 of "é" count as one
// character: C3 masks to C0 and is counted, A9 masks to 80 and is not.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::string non_finite_text(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}
}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += is_continuation(c) ? 0 : 1;
  return count;
}

std::string pad_right(std::string_view text, std::size_t width) {
  std::string out(text);
  std::size_t n = char_count(text);
  if (n < width) out.append(width - n, ' ');
  return out;
}

std::string pad_left(std::string_view text, std::size_t width) {
  std::size_t n = char_count(text);
  // The subtraction is unsigned, so it is made only when n is below width; otherwise it would wrap
  // to a huge length.
  std::string out(n < width ? width - n : 0, ' ');
  out += text;
  return out;
}

std::string fixed(double value, int decimals) {
  if (!std::isfinite(value)) return non_finite_text(value);
  return fmt::format("{:.{}f}", value, decimals);
}

std::string plain_number(double value) {
  if (!std::isfinite(value)) return non_finite_text(value);
  // Shortest round trip in positional form; the smallest subnormal needs about 770 characters.
  std::array<char, 1100> buffer;
  auto [end, ec] =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  if (ec != std::errc()) return fmt::format("{}", value);
  // to_chars writes no terminating zero, so end alone marks where the text stops.
  return std::string(buffer.data(), end);
}

// The view points into text or absent and must not outlive the one it came from.
std::string_view text_or(const std::optional<std::string>& text, std::string_view absent) {
  return text ? std::string_view(*text) : absent;
}

std::string shown(std::string_view text) { return text::escape_controls(text); }

std::string shown_or(const std::optional<std::string>& text, std::string_view absent) {
  return shown(text_or(text, absent));
}

std::string accounts_phrase(const std::vector<std::string>& accounts) {
  std::string out = accounts.size() == 1 ? "account" : "accounts";
  for (std::size_t i = 0; i < accounts.size(); ++i)
    out += (i == 0 ? " " : ", ") + shown(accounts[i]);
  return out;
}

}  // namespace tellaro::cli
