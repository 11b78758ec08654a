#pragma once

#include <string>
#include <string_view>

namespace tellaro::text {

// How escape_controls writes what it escapes.
struct EscapeForm {
  // false: \n \r \t, other C0 controls and DEL as \x1b, C1 controls as \u0085.
  // true (the debug form of quoted texts): \n \r \t \0, every other control as \u{1b}.
  bool braces = false;
  // ASCII characters that get a backslash in front (for example the quote of a quoted text).
  std::string_view also = {};
  // Control characters kept as they are: the line breaks of a text whose every line break is
  // our own (pretty JSON, which escapes those inside its strings).
  std::string_view keep = {};
};

// A text that came from a peer, made safe to show on a terminal: C0 controls, DEL and C1
// controls (U+0080..U+009F) are written as escapes, and so is every byte that is not part of
// well-formed UTF-8 (\xff), so no escape sequence or line break of the peer's reaches the screen.
// Everything else, other backslashes included, stays as it is.
std::string escape_controls(std::string_view text, EscapeForm form = {});

}  // namespace tellaro::text
