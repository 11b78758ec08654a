#pragma once

// A text read as the escaped content of a JSON string, piece by piece, each piece with the
// range of the text it stands for: the readings the secret masking searches beside the raw text.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "text/json_escape.hpp"
#include "text/utf8.hpp"

namespace tellaro::text {

enum class Reading {
  Json,        // every JSON escape
  QuotesOnly,  // only \" (a peer that escapes quotes and leaves every backslash of its own raw)
  JsonTwice,   // as JSON, and what that gives as JSON again (a JSON text quoted in JSON)
};

namespace detail {

inline std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (char c : text.substr(at, 4)) {
    const int digit = hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

}  // namespace detail

// The code point of the escape at `at` and the escape's length, every JSON escape or, with
// `quotes_only`, \" alone; none where no escape of a Unicode scalar value starts (a lone
// surrogate stands for no character). Looks at most 12 bytes from `at`.
inline std::optional<std::pair<char32_t, std::size_t>> escape_at(std::string_view text,
                                                                 std::size_t at, bool quotes_only) {
  if (at + 1 >= text.size() || text[at] != '\\') return std::nullopt;
  if (quotes_only) {
    if (text[at + 1] != '"') return std::nullopt;
    return std::pair{char32_t{'"'}, std::size_t{2}};
  }
  if (const char plain = json_escaped_char(text[at + 1])) {
    return std::pair{static_cast<char32_t>(plain), std::size_t{2}};
  }
  if (text[at + 1] != 'u') return std::nullopt;
  auto unit = detail::hex4(text, at + 2);
  if (!unit) return std::nullopt;
  if (*unit >= 0xD800 && *unit <= 0xDBFF && text.substr(at + 6, 2) == "\\u") {
    auto low = detail::hex4(text, at + 8);
    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
      return std::pair{static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)),
                       std::size_t{12}};
    }
  }
  if (*unit >= 0xD800 && *unit <= 0xDFFF) return std::nullopt;
  return std::pair{static_cast<char32_t>(*unit), std::size_t{6}};
}

// Reads the text once: each escape as the character it stands for, every other byte as it is.
// Calls `piece(start, end, bytes)` for each piece in order.
template <typename Piece>
void read_escaped_once(std::string_view text, bool quotes_only, Piece&& piece) {
  std::string decoded;
  for (std::size_t at = 0; at < text.size();) {
    auto escape = text[at] == '\\' ? escape_at(text, at, quotes_only) : std::nullopt;
    if (!escape) {
      piece(at, at + 1, text.substr(at, 1));
      ++at;
      continue;
    }
    if (escape->first < 0x80) {
      const char ascii = static_cast<char>(escape->first);
      piece(at, at + escape->second, std::string_view(&ascii, 1));
    } else {
      decoded.clear();
      append_utf8(decoded, escape->first);
      piece(at, at + escape->second, std::string_view(decoded));
    }
    at += escape->second;
  }
}

// Reads the text as JSON twice over, streaming: a piece of the second reading stands for the
// text from the start of its first byte's piece to the end of its last byte's.
template <typename Piece>
void read_escaped_twice(std::string_view text, Piece&& piece) {
  // Bytes of the first reading not yet read again. An escape is at most 12 bytes long and a
  // piece adds at most 4, so 16 hold all that deciding the next piece needs.
  constexpr std::size_t kEscapeMax = 12;
  struct Byte {
    char value;
    std::size_t start;
    std::size_t end;
  };
  std::array<Byte, 16> ring{};
  std::size_t head = 0;
  std::size_t count = 0;
  std::array<char, kEscapeMax> window;
  std::string decoded;
  auto at = [&](std::size_t i) -> const Byte& { return ring[(head + i) % ring.size()]; };
  auto read_pending = [&](std::size_t keep) {
    while (count > keep) {
      std::size_t length = 1;
      std::string_view bytes(&at(0).value, 1);
      if (at(0).value == '\\') {
        const std::size_t size = count < kEscapeMax ? count : kEscapeMax;
        for (std::size_t i = 0; i < size; ++i) window[i] = at(i).value;
        if (auto escape = escape_at(std::string_view(window.data(), size), 0, false)) {
          decoded.clear();
          append_utf8(decoded, escape->first);
          bytes = decoded;
          length = escape->second;
        }
      }
      piece(at(0).start, at(length - 1).end, bytes);
      head = (head + length) % ring.size();
      count -= length;
    }
  };
  read_escaped_once(text, false, [&](std::size_t start, std::size_t end, std::string_view bytes) {
    // With nothing pending, only a backslash starts a piece that needs looking ahead.
    if (count == 0 && bytes.find('\\') == std::string_view::npos) {
      piece(start, end, bytes);
      return;
    }
    for (char byte : bytes) {
      ring[(head + count) % ring.size()] = {byte, start, end};
      ++count;
    }
    read_pending(kEscapeMax - 1);
  });
  read_pending(0);
}

template <typename Piece>
void read_escaped(std::string_view text, Reading reading, Piece&& piece) {
  if (reading == Reading::JsonTwice) {
    read_escaped_twice(text, piece);
  } else {
    read_escaped_once(text, reading == Reading::QuotesOnly, piece);
  }
}

}  // namespace tellaro::text
