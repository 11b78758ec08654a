#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/tws/records.hpp"

namespace tellaro::ibkr::tws {

// The one server version this client speaks; field lists below follow it.
inline constexpr int kServerVersion = 176;

// The protocol writes "no value" as the largest double or the largest 32-bit integer.
inline constexpr double kUnsetDouble = 1.7976931348623157e308;
inline constexpr int32_t kUnsetInt = 2147483647;

// No message of this client's comes near it; a larger announced length is a broken or hostile peer.
inline constexpr uint32_t kMaxFrameSize = 16u * 1024 * 1024;

// A whole message: its 4-byte big-endian length, then the payload.
std::string frame(std::string_view payload);

// Takes the first whole frame's payload off the front of `buffer`; nothing while it is partial.
// A length over kMaxFrameSize is an error as soon as its four bytes are in.
TwsResult<std::optional<std::string>> take_frame(std::string& buffer);

// Builds a payload of NUL-terminated text fields.
class FieldWriter {
 public:
  FieldWriter& text(std::string_view value);
  FieldWriter& integer(int64_t value);
  // An absent value, or the protocol's unset marker, goes out as the empty field.
  FieldWriter& optional_integer(std::optional<int64_t> value);
  FieldWriter& real(double value);
  FieldWriter& optional_real(std::optional<double> value);
  FieldWriter& boolean(bool value);
  const std::string& payload() const { return payload_; }

 private:
  std::string payload_;
};

// No layout of this client's comes near it (an open order has a few hundred). Split into texts,
// a frame of empty fields would cost some thirty times its size, so more is a broken or hostile
// peer.
inline constexpr std::size_t kMaxMessageFields = 1u << 16;

// Splits a payload at its NUL terminators; a last field without one is kept. Only the first
// `limit` fields are taken.
std::vector<std::string> split_fields(std::string_view payload,
                                      std::size_t limit = std::numeric_limits<std::size_t>::max());
// How many fields split_fields gives for the whole payload.
std::size_t count_fields(std::string_view payload);

// Reads the fields of one message in order. A failed read sets `failed` and gives a zero value,
// so a decoder reads straight through and checks once at the end.
class FieldReader {
 public:
  explicit FieldReader(std::vector<std::string> fields) : fields_(std::move(fields)) {}

  std::string text();
  int32_t int32();
  int64_t int64();
  // Empty text reads as 0, as the protocol's empty integers do.
  double real();
  // Empty text and the unset marker read as absent.
  std::optional<double> optional_real();
  std::optional<int32_t> optional_int32();
  bool boolean();
  void skip(std::size_t count = 1);

  bool at_end() const { return next_ >= fields_.size(); }
  bool failed() const { return failed_; }
  std::size_t position() const { return next_; }

 private:
  const std::string* take();

  std::vector<std::string> fields_;
  std::size_t next_ = 0;
  bool failed_ = false;
};

// Text to number, whole text only.
std::optional<int64_t> parse_int(std::string_view text);
std::optional<double> parse_double(std::string_view text);

}  // namespace tellaro::ibkr::tws
