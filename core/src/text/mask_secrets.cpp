#include "text/mask_secrets.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "text/json_escape.hpp"
#include "text/utf8.hpp"

namespace tellaro::text {

namespace {

constexpr std::string_view kMask = "***";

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

// The code point of the JSON escape at `at` and the escape's length.
std::optional<std::pair<char32_t, std::size_t>> json_escape_at(std::string_view text,
                                                               std::size_t at) {
  if (at + 1 >= text.size() || text[at] != '\\') return std::nullopt;
  if (const char plain = json_escaped_char(text[at + 1])) {
    return std::pair{static_cast<char32_t>(plain), std::size_t{2}};
  }
  if (text[at + 1] != 'u') return std::nullopt;
  auto unit = hex4(text, at + 2);
  if (!unit) return std::nullopt;
  if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(at + 6, 2) == "\\u") {
    auto low = hex4(text, at + 8);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      return std::pair{static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)),
                       std::size_t{12}};
    }
  }
  return std::pair{static_cast<char32_t>(*unit), std::size_t{6}};
}

char32_t decode_utf8(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (bytes.size() == 1) return b0;
  char32_t cp = b0 & (0x7F >> bytes.size());
  for (std::size_t i = 1; i < bytes.size(); ++i) {
    cp = (cp << 6) | (static_cast<unsigned char>(bytes[i]) & 0x3F);
  }
  return cp;
}

// The end of a match of `secret` from its byte `s` on, starting at `at` in the text.
std::optional<std::size_t> match_from(std::string_view text, std::size_t at,
                                      std::string_view secret, std::size_t s) {
  while (s < secret.size()) {
    const std::size_t length = sequence_length(secret, s);
    const std::string_view unit = secret.substr(s, length == 0 ? 1 : length);
    const bool raw = text.substr(at, unit.size()) == unit;
    std::optional<std::pair<char32_t, std::size_t>> escaped;
    if (length != 0 && text.size() > at && text[at] == '\\') {
      escaped = json_escape_at(text, at);
      if (escaped && escaped->first != decode_utf8(unit)) escaped.reset();
    }
    if (raw && escaped) {
      // A backslash of the secret, as "\\" (the longer match) or as it is.
      if (auto end = match_from(text, at + escaped->second, secret, s + unit.size())) return end;
      at += unit.size();
    } else if (escaped) {
      at += escaped->second;
    } else if (raw) {
      at += unit.size();
    } else {
      return std::nullopt;
    }
    s += unit.size();
  }
  return at;
}

}  // namespace

std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t longest = 0;
    for (const auto& secret : secrets) {
      if (secret.empty()) continue;
      if (auto end = match_from(text, at, secret, 0)) longest = std::max(longest, *end - at);
    }
    if (longest > 0) {
      out += kMask;
      at += longest;
    } else {
      out += text[at++];
    }
  }
  return out;
}

}  // namespace tellaro::text
