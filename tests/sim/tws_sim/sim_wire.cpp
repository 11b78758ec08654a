/*
 * Converts between field lists and length-prefixed frames. Outgoing fields pass through
 * encode_message and frame_bytes; incoming bytes collect in the caller's buffer, from which
 * take_payload cuts whole frames for split_payload.
 */
#include "sim_wire.hpp"

#include <cstdint>

namespace tellaro::sim {

std::string frame_bytes(std::string_view payload) {
  // The length excludes its own four bytes: a payload of 300 bytes gets the head 00 00 01 2C.
  const auto n = static_cast<uint32_t>(payload.size());
  std::string out{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
  out.append(payload);
  return out;
}

std::string encode_message(const Fields& fields) {
  std::string payload;
  for (const auto& f : fields) {
    payload.append(f);
    payload.push_back('\0');
  }
  return frame_bytes(payload);
}

std::optional<std::string> take_payload(std::string& buffer) {
  if (buffer.size() < 4) return std::nullopt;
  // Read as signed char, a length byte of 0x80 or more would turn negative and spoil the sum.
  const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
  const std::size_t n = (std::size_t{b[0]} << 24) | (std::size_t{b[1]} << 16) |
                        (std::size_t{b[2]} << 8) | std::size_t{b[3]};
  if (buffer.size() < 4 + n) return std::nullopt;
  std::string payload = buffer.substr(4, n);
  buffer.erase(0, 4 + n);
  return payload;
}

Fields split_payload(std::string_view payload) {
  Fields fields;
  std::string current;
  for (char c : payload) {
    if (c == '\0') {
      fields.push_back(std::move(current));
      current.clear();
    } else {
      current.push_back(c);
    }
  }
  // Text after the last NUL still counts as a field.
  if (!current.empty()) fields.push_back(std::move(current));
  return fields;
}

}  // namespace tellaro::sim
