#pragma once

#include <string_view>

namespace tellaro::text {

// Trims Unicode white space (ASCII blanks and controls \t..\r, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000) from both ends of UTF-8 text.
std::string_view trim_unicode(std::string_view text);

// Trims blanks, tabs, CR and LF from both ends: the white space around HTTP header parts.
std::string_view trim_ascii_space(std::string_view text);

}  // namespace tellaro::text
