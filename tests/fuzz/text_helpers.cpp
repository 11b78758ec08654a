// The text helpers the reports and readers share, over any bytes: UTF-8 checks and cuts,
// trimming, upper-casing, padding, and the number and date texts of the first bytes read as a
// double and as epoch milliseconds.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "config/float_text.hpp"
#include "json/epoch_text.hpp"
#include "json/number_text.hpp"
#include "text/trim.hpp"
#include "text/upper.hpp"
#include "text/utf8.hpp"
#include "text_layout.hpp"

namespace {

using namespace tellaro;

bool is_ascii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Bytes outside a to z stay as they are, so check_text can also use this on text that is not
// ASCII.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The text must read back as exactly `value`, sign of zero included.
void reads_back(std::string_view text, double value) {
  double back = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
  // Stopping before the end counts as a failure too, so a text such as "1.5x" does not pass as
  // 1.5.
  if (ec != std::errc() || end != text.data() + text.size()) std::abort();
  // 0.0 and -0.0 compare equal, so the sign bit needs its own comparison.
  if (back != value || std::signbit(back) != std::signbit(value)) std::abort();
}

void check_text(std::string_view text) {
  const bool valid = text::is_valid_utf8(text);

  std::string_view trimmed = text::trim_unicode(text);
  if (trimmed.size() > text.size()) std::abort();
  // The trimmed view must lie inside the input's own bytes; an empty one may point anywhere.
  if (!trimmed.empty() && (trimmed.data() < text.data() ||
                           trimmed.data() + trimmed.size() > text.data() + text.size())) {
    std::abort();
  }
  if (valid && !text::is_valid_utf8(trimmed)) std::abort();

  std::string upper = text::to_upper_full(text);
  if (valid && !text::is_valid_utf8(upper)) std::abort();
  // Full upper-casing may change letters beyond ASCII, so the two results are comparable only for
  // pure ASCII.
  if (is_ascii(text) && upper != ascii_upper(text)) std::abort();
  if (!text::ascii_iequal(text, ascii_upper(text))) std::abort();

  // Half the size can fall inside a character: for the two bytes of "é" the limit is 1, and only
  // an empty cut is still valid UTF-8.
  for (std::size_t max : {std::size_t{0}, text.size() / 2, text.size()}) {
    std::string_view cut = text::cut_at_char_boundary(text, max);
    if (cut.size() > max || text.substr(0, cut.size()) != cut) std::abort();
    if (valid && !text::is_valid_utf8(cut)) std::abort();
  }

  const std::size_t count = cli::char_count(text);
  if (count > text.size()) std::abort();
  // Padding fills up to 24 characters and never cuts: 5 characters become 24, while 30 stay 30.
  if (cli::char_count(cli::pad_right(text, 24)) != std::max<std::size_t>(count, 24)) std::abort();
  if (cli::char_count(cli::pad_left(text, 24)) != std::max<std::size_t>(count, 24)) std::abort();
}

void check_numbers(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return;
  double value;
  std::int64_t millis;
  // The same eight bytes serve as both values, copied because the input need not be aligned for
  // either type.
  std::memcpy(&value, data, 8);
  std::memcpy(&millis, data, 8);
  (void)json::format_epoch_millis(millis);
  // The ninth byte picks 0 to 11 decimals, so 200 gives 8.
  const int decimals = size > 8 ? data[8] % 12 : 2;
  (void)cli::fixed(value, decimals);
  // NaN equals nothing, itself included, so reads_back would abort on it; non-finite values are
  // only formatted.
  if (!std::isfinite(value)) {
    (void)json::double_text(value);
    (void)cli::plain_number(value);
    return;
  }
  reads_back(json::double_text(value), value);
  reads_back(cli::plain_number(value), value);
  reads_back(config::plain_decimal_text(value), value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_text(std::string_view(reinterpret_cast<const char*>(data), size));
  check_numbers(data, size);
  return 0;
}
