/*
 * Converts between the byte stream and typed message fields. Going out, FieldWriter builds a
 * payload and frame() puts its length in front. Coming in, received bytes gather in a buffer,
 * take_frame() removes one payload at a time, split_fields() cuts it into texts, and FieldReader
 * turns those into values in order. The reader's failure flag is never cleared, so one check after
 * the last read covers the whole message.
 */
#include "ibkr/tws/wire.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace tellaro::ibkr::tws {

std::string frame(std::string_view payload) {
  const auto size = static_cast<uint32_t>(payload.size());
  std::string out;
  out.reserve(4 + payload.size());
  // Highest byte first: a payload of 300 bytes gets the prefix 0, 0, 1, 44.
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  out.append(payload);
  return out;
}

// One received chunk may hold several frames, so a caller repeats this until it gives nothing.
// Partial data stays in the buffer for the next receive to extend.
TwsResult<std::optional<std::string>> take_frame(std::string& buffer) {
  if (buffer.size() < 4) return std::optional<std::string>();
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    // The cast keeps a byte of 0x80 or more from being sign-extended and setting all the higher
    // bits of the size.
    size = (size << 8) | static_cast<unsigned char>(buffer[i]);
  }
  // Checked before waiting for the payload, otherwise the buffer would grow towards whatever
  // length was announced.
  if (size > kMaxFrameSize) {
    return TwsError{TwsErrorKind::Protocol, "TWS announced a message of " + std::to_string(size) +
                                                " bytes, over the limit of " +
                                                std::to_string(kMaxFrameSize) + " bytes"};
  }
  if (buffer.size() - 4 < size) return std::optional<std::string>();
  std::string payload = buffer.substr(4, size);
  buffer.erase(0, 4 + static_cast<std::size_t>(size));
  return std::optional<std::string>(std::move(payload));
}

// The value must hold no NUL of its own, since the receiver would read it as two fields and every
// later field would shift by one.
FieldWriter& FieldWriter::text(std::string_view value) {
  payload_.append(value);
  payload_.push_back('\0');
  return *this;
}

FieldWriter& FieldWriter::integer(int64_t value) { return text(std::to_string(value)); }

FieldWriter& FieldWriter::optional_integer(std::optional<int64_t> value) {
  if (!value || *value == kUnsetInt) return text("");
  return integer(*value);
}

FieldWriter& FieldWriter::real(double value) {
  char buf[64];
  // to_chars gives the shortest text that reads back as the same double, and ignores the locale,
  // so the decimal point is always '.'.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return text("");
  return text(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

FieldWriter& FieldWriter::optional_real(std::optional<double> value) {
  if (!value || *value == kUnsetDouble) return text("");
  return real(*value);
}

FieldWriter& FieldWriter::boolean(bool value) { return text(value ? "1" : "0"); }

std::vector<std::string> split_fields(std::string_view payload, std::size_t limit) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // "a\0b\0" and "a\0b" both give two fields: a terminator at the very end leaves start at the
  // payload's size, so no empty field follows it. "\0\0" gives two empty fields.
  while (start < payload.size() && fields.size() < limit) {
    std::size_t nul = payload.find('\0', start);
    if (nul == std::string_view::npos) {
      fields.emplace_back(payload.substr(start));
      break;
    }
    fields.emplace_back(payload.substr(start, nul - start));
    start = nul + 1;
  }
  return fields;
}

// Counts without building any strings, so a caller can reject an oversized message before paying
// for the split.
std::size_t count_fields(std::string_view payload) {
  const auto ends = static_cast<std::size_t>(std::count(payload.begin(), payload.end(), '\0'));
  return ends + (!payload.empty() && payload.back() != '\0' ? 1 : 0);
}

namespace {

// A leading '+' is allowed, but only as the one sign of the number.
bool drop_plus(std::string_view& text) {
  if (text.empty() || text.front() != '+') return true;
  text.remove_prefix(1);
  return text.empty() || text.front() != '-';
}

// For a well-formed number past the double range: whether it is too large (rather than too
// close to zero), from the power of ten of its first nonzero digit.
bool too_large(std::string_view text) {
  if (!text.empty() && text.front() == '-') text.remove_prefix(1);
  const std::size_t e = text.find_first_of("eE");
  std::string_view digits = text.substr(0, e);
  const std::size_t point = std::min(digits.find('.'), digits.size());
  const std::size_t first = digits.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  // The power of the first nonzero digit: 2 for "123.4", -3 for "0.001", where the point is at 1
  // and the digit at 4. With the exponent added, "1e400" gives 400 and is too large, while
  // "0.001e-400" gives -403 and is close to zero.
  int64_t power = first < point ? static_cast<int64_t>(point - first - 1)
                                : -static_cast<int64_t>(first - point);
  if (e != std::string_view::npos) {
    std::string_view exponent = text.substr(e + 1);
    bool negative = !exponent.empty() && exponent.front() == '-';
    if (!exponent.empty() && (exponent.front() == '-' || exponent.front() == '+')) {
      exponent.remove_prefix(1);
    }
    int64_t value = 0;
    // The cap keeps a very long exponent from overflowing; its sign still decides the result.
    for (char c : exponent) value = std::min<int64_t>(value * 10 + (c - '0'), 1'000'000'000);
    power += negative ? -value : value;
  }
  return power >= 0;
}

}  // namespace

std::optional<int64_t> parse_int(std::string_view text) {
  // from_chars accepts '-' but not '+', so the plus is dropped first. "+5" reads as 5, while "+-5"
  // and "+" alone give none.
  if (!drop_plus(text)) return std::nullopt;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  if (!drop_plus(text)) return std::nullopt;
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Tested before the range error because from_chars moves end past the number even when it does
  // not fit, so "1e999x" is refused as malformed.
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    // Too close to zero reads as zero, keeping its sign; too large is not a number we can hold.
    if (too_large(text)) return std::nullopt;
    return text.front() == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

// The position stops at the end, so every read past it fails again. The pointer refers into
// fields_ and is used before the next read.
const std::string* FieldReader::take() {
  if (next_ >= fields_.size()) {
    failed_ = true;
    return nullptr;
  }
  return &fields_[next_++];
}

std::string FieldReader::text() {
  const std::string* field = take();
  return field ? *field : std::string();
}

int64_t FieldReader::int64() {
  const std::string* field = take();
  // An empty field is a valid 0, but a missing one has already set the failure flag in take().
  if (!field || field->empty()) return 0;
  auto value = parse_int(*field);
  if (!value) failed_ = true;
  return value.value_or(0);
}

int32_t FieldReader::int32() {
  int64_t value = int64();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) {
    failed_ = true;
    return 0;
  }
  return static_cast<int32_t>(value);
}

std::optional<int32_t> FieldReader::optional_int32() {
  // Empty text must be caught here, as int32() would read it as 0. A missing field is not absent:
  // it goes on to int32(), which marks the failure and gives 0.
  if (next_ < fields_.size() && fields_[next_].empty()) {
    ++next_;
    return std::nullopt;
  }
  int32_t value = int32();
  if (value == kUnsetInt) return std::nullopt;
  return value;
}

double FieldReader::real() {
  const std::string* field = take();
  if (!field || field->empty()) return 0;
  auto value = parse_double(*field);
  if (!value) failed_ = true;
  return value.value_or(0);
}

std::optional<double> FieldReader::optional_real() {
  if (next_ < fields_.size() && fields_[next_].empty()) {
    ++next_;
    return std::nullopt;
  }
  double value = real();
  if (value == kUnsetDouble || value == std::numeric_limits<double>::max()) return std::nullopt;
  return value;
}

// Any nonzero integer is true and an empty field is false; text that is no integer gives false and
// marks the failure.
bool FieldReader::boolean() { return int64() != 0; }

void FieldReader::skip(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) take();
}

}  // namespace tellaro::ibkr::tws
