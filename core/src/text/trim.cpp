/*
 * Narrows a string view from both ends without copying, so the result points into the caller's
 * text and lives no longer than it. The Unicode version decodes one character at a time and stops
 * at the first that does not decode or is not white space; the ASCII version compares single
 * bytes.
 */
#include "text/trim.hpp"

namespace tellaro::text {

namespace {

bool is_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// Decodes the well-formed sequence at text[i] and gives its length; 0 when malformed.
std::size_t decode_at(std::string_view text, std::size_t i, char32_t& out) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char c = b(i);
  // The top bits of the lead byte give the length: 0xE2 >> 4 is 0xE, so 3. A continuation byte
  // such as 0x80 matches no case and gives 0.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > text.size()) return 0;
  char32_t v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    v = (v << 6) | (b(i + k) & 0x3F);
  }
  out = v;
  return len;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    char32_t c;
    std::size_t len = decode_at(text, start, c);
    if (len == 0 || !is_space(c)) break;
    start += len;
  }
  std::size_t end = text.size();
  while (end > start) {
    // Find the start of the last character.
    std::size_t k = end - 1;
    while (k > start && (static_cast<unsigned char>(text[k]) & 0xC0) == 0x80) --k;
    char32_t c;
    std::size_t len = decode_at(text, k, c);
    // The character must reach exactly to `end`. In "a \x80" the walk back lands on the blank,
    // which decodes to 1 byte where 2 remain, so trimming stops.
    if (len != end - k || !is_space(c)) break;
    end = k;
  }
  return text.substr(start, end - start);
}

std::string_view trim_ascii_space(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace tellaro::text
