#include "ibkr/tws/wire.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace tellaro::ibkr::tws {

std::string frame(std::string_view payload) {
  const auto size = static_cast<uint32_t>(payload.size());
  std::string out;
  out.reserve(4 + payload.size());
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<char>((size >> shift) & 0xFF));
  }
  out.append(payload);
  return out;
}

std::optional<std::string> take_frame(std::string& buffer) {
  if (buffer.size() < 4) return std::nullopt;
  uint32_t size = 0;
  for (int i = 0; i < 4; ++i) {
    size = (size << 8) | static_cast<unsigned char>(buffer[i]);
  }
  if (buffer.size() - 4 < size) return std::nullopt;
  std::string payload = buffer.substr(4, size);
  buffer.erase(0, 4 + static_cast<std::size_t>(size));
  return payload;
}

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
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  if (ec != std::errc()) return text("");
  return text(std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

FieldWriter& FieldWriter::optional_real(std::optional<double> value) {
  if (!value || *value == kUnsetDouble) return text("");
  return real(*value);
}

FieldWriter& FieldWriter::boolean(bool value) { return text(value ? "1" : "0"); }

std::vector<std::string> split_fields(std::string_view payload) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start < payload.size()) {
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

std::optional<int64_t> parse_int(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<double> parse_double(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // The unset marker is printed with rounding that may land just past the largest double.
    return text.front() == '-' ? -std::numeric_limits<double>::max()
                               : std::numeric_limits<double>::max();
  }
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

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

bool FieldReader::boolean() { return int64() != 0; }

void FieldReader::skip(std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) take();
}

}  // namespace tellaro::ibkr::tws
