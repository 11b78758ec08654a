#pragma once

// The WebSocket client against a loopback peer that sends `peer_bytes` after the upgrade request:
// connect, then read every message until the stream fails or closes.

#include <string>

#include "loopback_peer.hpp"
#include "net/websocket.hpp"
#include "net/ws_handshake.hpp"

namespace fuzz {

inline constexpr char kWebSocketKey[] = "dGhlIHNhbXBsZSBub25jZQ==";

inline void run_websocket_client(std::string peer_bytes) {
  using namespace tellaro::net;
  LoopbackPeer peer(std::move(peer_bytes));
  const std::string address = LoopbackPeer::address();
  WsRequest request{"ws://" + address + "/client/connector",
                    {{"Host", address},
                     {"Connection", "Upgrade"},
                     {"Upgrade", "websocket"},
                     {"Sec-WebSocket-Version", "13"},
                     {"Sec-WebSocket-Key", kWebSocketKey}}};
  auto socket = WebSocket::connect(request);
  if (!socket) return;
  // Every read takes a message off the finite input or fails, and a failure is final.
  while (true) {
    auto message = socket->read();
    if (!message) break;
    if (message->kind == WsMessageKind::Ping) (void)socket->send_text("after ping");
  }
  (void)socket->close();
}

}  // namespace fuzz
