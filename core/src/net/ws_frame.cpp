/*
 * Turns a payload into one masked client frame and reads the heads of server frames. Both work on
 * plain bytes and keep no state between calls, so the caller buffers input and calls
 * read_frame_head() again when more has come.
 */
#include "net/ws_frame.hpp"

#include <array>

#include "net/os_random.hpp"

namespace tellaro::net {

std::string encode_client_frame(WsOpcode opcode, std::string_view payload) {
  std::string frame;
  // The longest head is 14 bytes: 2 fixed, 8 of extended length and 4 of mask.
  frame.reserve(payload.size() + 14);
  frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
  const std::uint64_t n = payload.size();
  // Lengths below 126 fit the second byte; 126 and 127 there announce 2 or 8 length bytes, high
  // byte first. A payload of 300 gives 0xFE, 0x01, 0x2C.
  if (n < 126) {
    frame.push_back(static_cast<char>(0x80 | n));
  } else if (n <= 0xFFFF) {
    frame.push_back(static_cast<char>(0x80 | 126));
    frame.push_back(static_cast<char>(n >> 8));
    frame.push_back(static_cast<char>(n & 0xFF));
  } else {
    frame.push_back(static_cast<char>(0x80 | 127));
    for (int shift = 56; shift >= 0; shift -= 8)
      frame.push_back(static_cast<char>((n >> shift) & 0xFF));
  }
  std::array<unsigned char, 4> mask;
  fill_os_random(mask.data(), mask.size());
  frame.append(reinterpret_cast<const char*>(mask.data()), mask.size());
  const std::size_t start = frame.size();
  frame.append(payload);
  // XOR with the key, repeated every four bytes; the server undoes it with the same step.
  for (std::size_t i = 0; i < payload.size(); ++i) {
    frame[start + i] =
        static_cast<char>(static_cast<unsigned char>(frame[start + i]) ^ mask[i % 4]);
  }
  return frame;
}

Result<std::optional<WsFrameHead>, std::string> read_frame_head(std::string_view bytes) {
  using Head = std::optional<WsFrameHead>;
  // An empty optional asks for more bytes and is not an error.
  if (bytes.size() < 2) return Head{};
  const auto b0 = static_cast<std::uint8_t>(bytes[0]);
  const auto b1 = static_cast<std::uint8_t>(bytes[1]);
  if ((b0 & 0x70) != 0) return std::string("frame has reserved bits set");
  if ((b1 & 0x80) != 0) return std::string("frame from the server is masked");
  const std::uint8_t op = b0 & 0x0F;
  if (!(op <= 0x2 || (op >= 0x8 && op <= 0xA))) {
    return "frame has unknown opcode " + std::to_string(op);
  }
  WsFrameHead head;
  head.fin = (b0 & 0x80) != 0;
  head.opcode = static_cast<WsOpcode>(op);
  std::uint64_t length = b1 & 0x7F;
  std::size_t size = 2;
  if (length >= 126) {
    const std::size_t extra = length == 126 ? 2 : 8;
    if (bytes.size() < 2 + extra) return Head{};
    // The marker 126 or 127 is dropped and the real length built up: 0x01, 0x2C gives 300.
    length = 0;
    for (std::size_t i = 0; i < extra; ++i) {
      length = (length << 8) | static_cast<std::uint8_t>(bytes[2 + i]);
    }
    // RFC 6455 requires the top bit of a 64-bit length to be zero.
    if ((length >> 63) != 0) return std::string("frame length out of range");
    size += extra;
  }
  if (is_control(head.opcode)) {
    if (!head.fin) return std::string("control frame is fragmented");
    if (length > 125) return std::string("control frame is longer than 125 bytes");
  }
  head.length = length;
  head.head_size = size;
  return Head{head};
}

}  // namespace tellaro::net
