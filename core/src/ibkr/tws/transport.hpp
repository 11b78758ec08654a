#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"
#include "net/tcp_socket.hpp"

namespace tellaro::ibkr::tws {

// The TWS connection on the shared TCP socket, its failures worded and sorted for this client.

// `address` is host:port; the host may be a name, a numeric address or one in brackets. An
// address that does not answer fails as TimedOut once the deadline passes (name resolution keeps
// the resolver's own limits).
TwsResult<net::TcpSocket> connect_socket(const std::string& address,
                                         std::optional<net::TcpSocket::Deadline> deadline);
TwsResult<void> send_bytes(net::TcpSocket& socket, std::string_view bytes);
// Appends what arrived to `buffer`; an error at the end of the stream.
TwsResult<void> receive_into(net::TcpSocket& socket, std::string& buffer);

}  // namespace tellaro::ibkr::tws
