// Server frames: the input as the frame heads alone, then as what a peer sends after a valid
// upgrade reply, read message by message (fragments, control frames, Close, UTF-8 checks).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "net/ws_frame.hpp"
#include "net/ws_handshake.hpp"
#include "ws_client.hpp"

namespace {

// Walks the heads of the frames in bytes while they are whole; each head must fit the bytes it
// was read from and announce a length the protocol allows.
void walk_heads(std::string_view bytes) {
  using namespace tellaro::net;
  while (true) {
    auto head = read_frame_head(bytes);
    if (!head || !head.value()) return;
    const WsFrameHead& h = *head.value();
    if (h.head_size < 2 || h.head_size > 10 || h.head_size > bytes.size()) std::abort();
    if ((h.length >> 63) != 0) std::abort();
    if (is_control(h.opcode) && (h.length > 125 || !h.fin)) std::abort();
    if (h.length > bytes.size() - h.head_size) return;
    bytes.remove_prefix(h.head_size + h.length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string frames(reinterpret_cast<const char*>(data), size);
  walk_heads(frames);
  const std::string reply =
      "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Accept: " +
      tellaro::net::websocket_accept_for(fuzz::kWebSocketKey) + "\r\n\r\n";
  fuzz::run_websocket_client(reply + frames);
  return 0;
}
