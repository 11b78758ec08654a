// Secret masking against a plain reference over any bytes: the input is up to three secrets and
// a text, split at NUL bytes. The reference tries every secret at every place of the raw text
// and of its three escaped readings (JSON, JSON twice over, and escaped quotes only), the slow
// way; the one-pass masking must give the same text.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/json_escape.hpp"
#include "text/mask_secrets.hpp"
#include "text/utf8.hpp"

namespace {

struct Span {
  std::size_t start, end;
};

struct Token {
  std::size_t start, end;
  std::string bytes;
};

std::optional<unsigned> hex4(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) return std::nullopt;
  unsigned value = 0;
  for (char c : text.substr(at, 4)) {
    const int digit = tellaro::text::hex_value(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<unsigned>(digit);
  }
  return value;
}

// The text read as JSON string content, piece by piece; a lone surrogate escape reads raw.
// With `quotes_only`, only \" is an escape.
std::vector<Token> json_reading(std::string_view text, bool quotes_only = false) {
  std::vector<Token> tokens;
  for (std::size_t at = 0; at < text.size();) {
    std::optional<char32_t> cp;
    std::size_t length = 1;
    if (quotes_only) {
      if (text.substr(at, 2) == "\\\"") {
        cp = '"';
        length = 2;
      }
    } else if (text[at] == '\\' && at + 1 < text.size()) {
      if (const char plain = tellaro::text::json_escaped_char(text[at + 1])) {
        cp = static_cast<unsigned char>(plain);
        length = 2;
      } else if (text[at + 1] == 'u') {
        if (auto unit = hex4(text, at + 2)) {
          if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            // A high surrogate counts only with its low half right after it.
            if (text.substr(at + 6, 2) == "\\u") {
              if (auto low = hex4(text, at + 8); low && *low >= 0xDC00 && *low <= 0xDFFF) {
                cp = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
                length = 12;
              }
            }
          } else if (*unit < 0xDC00 || *unit > 0xDFFF) {
            cp = *unit;
            length = 6;
          }
        }
      }
    }
    Token token{at, at + length, {}};
    if (cp) {
      tellaro::text::append_utf8(token.bytes, *cp);
    } else {
      token.bytes = std::string(text.substr(at, 1));
    }
    tokens.push_back(std::move(token));
    at += length;
  }
  return tokens;
}

std::size_t backslashes(std::string_view text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\\'));
}

std::string reference(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<Span> spans;
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    for (std::size_t at = 0; at + secret.size() <= text.size(); ++at) {
      if (text.substr(at, secret.size()) == secret) spans.push_back({at, at + secret.size()});
    }
  }
  // Each secret that holds escapes is also looked for as JSON reads it, where the text of a
  // match holds as many backslashes as the secret or as another such secret whose reading
  // ends that one.
  struct Variant {
    std::string bytes;
    std::size_t needs_backslashes;
  };
  std::vector<Variant> variants;
  for (const auto& secret : secrets) {
    std::string variant;
    for (const Token& t : json_reading(secret)) variant += t.bytes;
    if (!variant.empty() && variant != secret) variants.push_back({variant, backslashes(secret)});
  }
  for (Variant& v : variants) {
    for (const Variant& other : variants) {
      if (v.bytes.ends_with(other.bytes)) {
        v.needs_backslashes = std::min(v.needs_backslashes, other.needs_backslashes);
      }
    }
  }
  enum class Reading { Json, JsonTwice, QuotesOnly };
  for (Reading reading : {Reading::Json, Reading::JsonTwice, Reading::QuotesOnly}) {
    std::vector<Token> tokens = json_reading(text, reading == Reading::QuotesOnly);
    if (reading == Reading::JsonTwice) {
      // The second reading's tokens, each given the text of the first-reading tokens it spans.
      std::string once;
      std::vector<std::size_t> once_token;
      for (std::size_t t = 0; t < tokens.size(); ++t) {
        once += tokens[t].bytes;
        once_token.insert(once_token.end(), tokens[t].bytes.size(), t);
      }
      std::vector<Token> twice = json_reading(once);
      for (Token& t : twice) {
        t.start = tokens[once_token[t.start]].start;
        t.end = tokens[once_token[t.end - 1]].end;
      }
      tokens = std::move(twice);
    }
    std::string decoded;
    std::vector<std::size_t> token_of;  // for each decoded byte
    for (std::size_t t = 0; t < tokens.size(); ++t) {
      decoded += tokens[t].bytes;
      token_of.insert(token_of.end(), tokens[t].bytes.size(), t);
    }
    std::vector<Variant> patterns;
    for (const auto& secret : secrets) {
      if (!secret.empty()) patterns.push_back({secret, 0});
    }
    if (reading == Reading::Json) patterns.insert(patterns.end(), variants.begin(), variants.end());
    for (const Variant& p : patterns) {
      for (std::size_t at = 0; at + p.bytes.size() <= decoded.size(); ++at) {
        if (decoded.compare(at, p.bytes.size(), p.bytes) != 0) continue;
        const Span span{tokens[token_of[at]].start, tokens[token_of[at + p.bytes.size() - 1]].end};
        if (backslashes(text.substr(span.start, span.end - span.start)) < p.needs_backslashes) {
          continue;
        }
        spans.push_back(span);
      }
    }
  }
  std::sort(spans.begin(), spans.end(),
            [](const Span& a, const Span& b) { return a.start < b.start; });
  std::vector<Span> merged;
  for (const Span& s : spans) {
    if (!merged.empty() && merged.back().end > s.start) {
      merged.back().end = std::max(merged.back().end, s.end);
    } else {
      merged.push_back(s);
    }
  }
  std::string out;
  std::size_t at = 0;
  for (const Span& s : merged) {
    out.append(text.substr(at, s.start - at));
    out += "***";
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (input.size() > 4096) return 0;  // the reference is quadratic
  std::vector<std::string> secrets;
  while (secrets.size() < 3) {
    const std::size_t nul = input.find('\0');
    if (nul == std::string_view::npos) break;
    secrets.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul + 1);
  }
  if (tellaro::text::mask_secrets(input, secrets) != reference(input, secrets)) std::abort();
  return 0;
}
