#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tellaro::net {

enum class WsOpcode : std::uint8_t {
  Continuation = 0x0,
  Text = 0x1,
  Binary = 0x2,
  Close = 0x8,
  Ping = 0x9,
  Pong = 0xA,
};

inline bool is_control(WsOpcode op) { return static_cast<std::uint8_t>(op) >= 0x8; }

// One whole frame as a client sends it: FIN set, payload masked with a fresh random key.
std::string encode_client_frame(WsOpcode opcode, std::string_view payload);

// The head of a frame from the server.
struct WsFrameHead {
  bool fin = false;
  WsOpcode opcode = WsOpcode::Continuation;
  std::uint64_t length = 0;
  std::size_t head_size = 0;  // bytes before the payload
};

// Reads a server frame's head from the front of bytes: none while it is incomplete, or the
// rule of RFC 6455 it breaks (masked, reserved bits, unknown opcode, bad control frame).
Result<std::optional<WsFrameHead>, std::string> read_frame_head(std::string_view bytes);

}  // namespace tellaro::net
