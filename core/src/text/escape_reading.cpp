/*
 * Decodes the single JSON escape at a given place in a text and reports how many bytes it took, so
 * that a caller can step past it.
 */
#include "text/escape_reading.hpp"

#include "text/json_escape.hpp"

namespace tellaro::text {

namespace {

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (char c : text.substr(at, 4)) {
    const int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace

std::optional<std::pair<char32_t, std::size_t>> escape_at(std::string_view text, std::size_t at,
                                                          bool quotes_only) {
  if (at + 1 >= text.size() || text[at] != '\\') return std::nullopt;
  if (quotes_only) {
    if (text[at + 1] != '"') return std::nullopt;
    return std::pair{char32_t{'"'}, std::size_t{2}};
  }
  if (const char plain = json_escaped_char(text[at + 1])) {
    return std::pair{static_cast<char32_t>(plain), std::size_t{2}};
  }
  if (text[at + 1] != 'u') return std::nullopt;
  auto unit = hex4(text, at + 2);
  if (!unit) return std::nullopt;
  // hex4 succeeded, so at + 6 is at most the text's size and substr cannot throw.
  if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(at + 6, 2) == "\\u") {
    auto low = hex4(text, at + 8);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is 0x1F600.
      return std::pair{static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)),
                       std::size_t{12}};
    }
  }
  // A high half without its partner, or a low half that comes first, ends here.
  if (*unit >= 0xD800 && *unit <= 0xDFFF) return std::nullopt;
  return std::pair{static_cast<char32_t>(*unit), std::size_t{6}};
}

}  // namespace tellaro::text
