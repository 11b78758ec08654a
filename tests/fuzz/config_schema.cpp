// The config schema over any file text, and a round trip through our TOML writer: a file we
// write from what we read reads back as the same settings (less the credentials, which the
// writer never writes) and writes the same text again.
//
// Kept out of corpus/ and regressions/ on purpose: two inputs that make UndefinedBehaviorSanitizer
// report inside toml++ 3.3.0's own parser: "[" followed by a form feed, and a non-ASCII character
// where white space is expected (U+00A0 at the start of a line). The program gives a normal parse
// error for both ("saw '\f'", "expected space or tab, saw '\u00A0'"). The parser here
// is Debian's prebuilt shared library, built without sanitizers, so neither scripts/test nor
// scripts/fuzz sees those reports; a build against a sanitized toml++ would, on every run.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "config/schema.hpp"
#include "config/toml_writer.hpp"

namespace {

using namespace tellaro::config;

// NaN reads back as NaN of the same sign, which == cannot tell.
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
  if (!a || !b) return a.has_value() == b.has_value();
  if (std::isnan(*a) || std::isnan(*b)) {
    return std::isnan(*a) && std::isnan(*b) && std::signbit(*a) == std::signbit(*b);
  }
  return *a == *b && std::signbit(*a) == std::signbit(*b);
}

bool same_settings(Config a, Config b) {
  if (a.hotkeys.size() != b.hotkeys.size()) return false;
  for (std::size_t i = 0; i < a.hotkeys.size(); ++i) {
    if (!same_number(a.hotkeys[i].quantity, b.hotkeys[i].quantity) ||
        !same_number(a.hotkeys[i].price_offset, b.hotkeys[i].price_offset)) {
      return false;
    }
    a.hotkeys[i].quantity = b.hotkeys[i].quantity = std::nullopt;
    a.hotkeys[i].price_offset = b.hotkeys[i].price_offset = std::nullopt;
  }
  return a == b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto config = parse_config(text);
  if (!config) return 0;

  const std::string written = render_config(*config);
  auto again = parse_config(written);
  if (!again) std::abort();
  Config expected = *config;
  expected.broker.username.reset();
  expected.broker.password.reset();
  if (!same_settings(expected, *again)) std::abort();
  if (render_config(*again) != written) std::abort();
  return 0;
}
