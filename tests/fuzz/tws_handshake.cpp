// The TWS connect against a peer that answers the handshake with the input: the version reply,
// then whatever messages follow it before the next valid id that ends the connect.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "ibkr/tws/client.hpp"
#include "loopback_peer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tellaro::ibkr::tws;
  fuzz::LoopbackPeer peer(std::string(reinterpret_cast<const char*>(data), size));
  Client::Options options;
  options.handshake_limit = std::chrono::seconds(5);  // never reached: the peer ends its stream
  auto client = Client::connect(fuzz::LoopbackPeer::address(), 7, options);
  if (client) (void)client.value()->managed_accounts();
  return 0;
}
