#include "text/escape.hpp"

#include <cstdio>

#include "text/utf8.hpp"

namespace tellaro::text {

namespace {

void append_hex(std::string& out, const char* pattern, unsigned value) {
  char buf[16];
  std::snprintf(buf, sizeof buf, pattern, value);
  out += buf;
}

void append_control(std::string& out, unsigned code, const EscapeForm& form) {
  switch (code) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case 0:
      if (form.braces) {
        out += "\\0";
        return;
      }
      break;
    default:
      break;
  }
  if (form.braces) {
    append_hex(out, "\\u{%x}", code);
  } else {
    append_hex(out, code < 0x80 ? "\\x%02x" : "\\u%04x", code);
  }
}

}  // namespace

std::string escape_controls(std::string_view text, EscapeForm form) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const std::size_t len = sequence_length(text, i);
    if (len == 0) {
      append_hex(out, "\\x%02x", c);
      ++i;
    } else if ((c < 0x20 || c == 0x7F) && form.keep.find(text[i]) == std::string_view::npos) {
      append_control(out, c, form);
      ++i;
    } else if (c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      append_control(out, static_cast<unsigned char>(text[i + 1]), form);
      i += 2;
    } else {
      if (len == 1 && form.also.find(text[i]) != std::string_view::npos) out += '\\';
      out.append(text, i, len);
      i += len;
    }
  }
  return out;
}

}  // namespace tellaro::text
