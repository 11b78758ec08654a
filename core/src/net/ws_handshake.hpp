#pragma once

#include <string>
#include <string_view>

#include "net/header.hpp"
#include "net/ws_error.hpp"
#include "result.hpp"

namespace tellaro::net {

// A fresh Sec-WebSocket-Key: 16 random bytes in padded base64 (24 characters).
std::string generate_websocket_key();

// The Sec-WebSocket-Accept a server must answer to key.
std::string websocket_accept_for(std::string_view key);

// "GET {target} HTTP/1.1", then exactly the given headers in their order, then the blank line.
std::string handshake_request_text(std::string_view target, const HeaderList& headers);

// Checks a reply head (status line through the blank line): 101, Upgrade websocket,
// Connection upgrade and the accept value for key.
Result<void, WsError> check_handshake_reply(std::string_view head, std::string_view key);

}  // namespace tellaro::net
