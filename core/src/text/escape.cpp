/*
 * Writes text between double quotes for JSON, TOML or diagnostics with one loop, the notations
 * differing only in the table passed in.
 */
#include "text/escape.hpp"

#include <fmt/format.h>

namespace tellaro::text {

using namespace std::string_view_literals;

const EscapeTable kJsonEscapes{"\bb\tt\nn\ff\rr"sv, false, "\\u{:04x}"sv};
const EscapeTable kTomlEscapes{"\bb\tt\nn\ff\rr"sv, true, "\\u{:04X}"sv};
// The literal is split because \00 would read as one octal escape, and the sv suffix keeps the NUL
// inside the view.
const EscapeTable kDebugEscapes{"\nn\rr\tt\0"
                                "0"sv,
                                true, "\\u{{{:x}}}"sv};

void append_quoted(std::string& out, std::string_view text, const EscapeTable& table) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since bytes from 0x80 up could be negative as char and would pass for control
    // characters.
    const auto c = static_cast<unsigned char>(text[i]);
    const bool quote = c == '"' || c == '\\';
    if (!quote && c >= 0x20 && !(c == 0x7f && table.escape_del)) continue;
    // Plain bytes are copied in runs: for a, newline, b this writes a, and b waits for the final
    // append.
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (quote) {
      out += '\\';
      out += static_cast<char>(c);
      continue;
    }
    std::size_t at = 0;
    while (at < table.short_escapes.size() && table.short_escapes[at] != static_cast<char>(c)) {
      at += 2;
    }
    if (at < table.short_escapes.size()) {
      out += '\\';
      out += table.short_escapes[at + 1];
    } else {
      out += fmt::format(fmt::runtime(table.other_byte), c);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

}  // namespace tellaro::text
