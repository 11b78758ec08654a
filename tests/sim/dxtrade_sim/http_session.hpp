// One TCP connection of the simulator: HTTP/1.1 requests, kept alive, until the client closes
// it or asks for the connector's WebSocket upgrade.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace tellaro::sim {

class SimCore;

boost::asio::awaitable<void> serve_connection(SimCore& core, boost::asio::ip::tcp::socket socket);

}  // namespace tellaro::sim
