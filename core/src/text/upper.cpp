/*
 * Upper-cases UTF-8 text character by character and compares ASCII text without regard to case.
 * to_upper_full decodes each character and hands it to append_upper, which looks first for an
 * expansion into several characters, then for a run of characters that share one offset, and
 * otherwise writes the character as it was. Both tables are searched by halving, so they must stay
 * sorted.
 */
#include "text/upper.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "text/utf8.hpp"

namespace tellaro::text {

namespace {

// Code points from `first` to `last`, `stride` apart, that change by `delta`. With first 0x101,
// stride 2 and delta -1, 0x103 becomes 0x102 while 0x102 itself is left alone.
struct CaseRun {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::int32_t stride;
};

struct CaseExpansion {
  char32_t code_point;
  char32_t upper[3];  // unused places are 0
};

#include "text/unicode_upper_table.inc"

// Decodes one well-formed UTF-8 sequence at `pos`; returns its length, 0 when malformed.
std::size_t decode(std::string_view text, std::size_t pos, char32_t& cp) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(pos);
  std::size_t len;
  char32_t min;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    len = 2, cp = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3, cp = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    len = 4, cp = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (pos + len > text.size()) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  // `min` rejects overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must reach.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) return 0;
  return len;
}

void append_upper(std::string& out, char32_t cp) {
  auto exp = std::lower_bound(std::begin(kUpperExpansions), std::end(kUpperExpansions), cp,
                              [](const CaseExpansion& e, char32_t c) { return e.code_point < c; });
  if (exp != std::end(kUpperExpansions) && exp->code_point == cp) {
    for (char32_t u : exp->upper) {
      if (u != 0) append_utf8(out, u);
    }
    return;
  }
  // Finds the first run that ends at or after cp. That run may begin after cp, hence the check of
  // `first`, which also keeps the unsigned subtraction from wrapping.
  auto run = std::lower_bound(std::begin(kUpperRuns), std::end(kUpperRuns), cp,
                              [](const CaseRun& r, char32_t c) { return r.last < c; });
  if (run != std::end(kUpperRuns) && run->first <= cp && (cp - run->first) % run->stride == 0) {
    cp = static_cast<char32_t>(static_cast<std::int32_t>(cp) + run->delta);
  }
  append_utf8(out, cp);
}

}  // namespace

std::string to_upper_full(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    char32_t cp = 0;
    std::size_t len = decode(text, pos, cp);
    if (len == 0) {
      // Copies one byte and tries again at the next, so a valid character right after a broken
      // sequence is still converted.
      out += text[pos++];
      continue;
    }
    append_upper(out, cp);
    pos += len;
  }
  return out;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes must be compared first: std::equal reads as many bytes of b as a holds.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

}  // namespace tellaro::text
