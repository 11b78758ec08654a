#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tellaro::text {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 bytes of a code point (at most U+10FFFF; no check for surrogates).
void append_utf8(std::string& out, char32_t cp);

// The longest prefix of at most max_bytes bytes that does not end inside a UTF-8 sequence.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t max_bytes);

}  // namespace tellaro::text
