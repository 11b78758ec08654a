// The WebSocket connect against a peer that answers the upgrade request with the input: the
// reply head, and the frames after it when the head is accepted.

#include <cstddef>
#include <cstdint>
#include <string>

#include "ws_client.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_websocket_client(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
