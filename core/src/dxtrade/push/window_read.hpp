#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/websocket.hpp"

namespace tellaro::dxtrade {

// Reads a push channel's text messages for a window under a limit on silence. The messages
// that had begun arriving when the window ends are still read whole while their bytes keep
// coming, up to a cap past the window. A read error, that cap, or a silence inside one of them
// past the window ends the read with "[ws] <name> cut short: <why>" on stderr; a Close ends it
// without a word.
class WindowRead {
 public:
  // Sets the socket's read limit to `silence`.
  WindowRead(net::WebSocket& socket, std::chrono::milliseconds silence,
             std::chrono::milliseconds in_flight_cap, std::string name);

  // The next text message's payload; none once the read is over. The window may move between
  // calls.
  std::optional<std::string> next(std::chrono::steady_clock::time_point window_end);

 private:
  // Whether the window has passed; the first time it has, marks what had come in by then.
  bool window_over(std::chrono::steady_clock::time_point window_end);
  void cut_short(std::string_view why);

  net::WebSocket& socket_;
  std::chrono::milliseconds silence_;
  std::chrono::milliseconds cap_;
  std::string name_;
  std::optional<std::uint64_t> mark_;  // bytes received when the window was found passed
  bool over_ = false;
};

}  // namespace tellaro::dxtrade
