#pragma once

#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"
#include "net/tcp_socket.hpp"

namespace tellaro::ibkr::tws {

// The TWS connection on the shared TCP socket, its failures worded and sorted for this client.

// `address` is host:port; the host may be a name, a numeric address or one in brackets.
TwsResult<net::TcpSocket> connect_socket(const std::string& address);
TwsResult<void> send_bytes(net::TcpSocket& socket, std::string_view bytes);
// Appends what arrived to `buffer`; an error at the end of the stream.
TwsResult<void> receive_into(net::TcpSocket& socket, std::string& buffer);

}  // namespace tellaro::ibkr::tws
