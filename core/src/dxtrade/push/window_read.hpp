#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "net/websocket.hpp"

namespace tellaro::dxtrade {

// Reads a push channel's text messages for a window under a limit on silence. The messages
// that had begun arriving when the window ends are still read whole while their bytes keep
// coming, up to a cap counted from the end of the window they were first found arriving at. A
// read error, that cap, or a silence inside one of them past the window ends the read with the
// loss noted (lost()); a Close between messages ends it with nothing lost, and so does a read
// after one.
class WindowRead {
 public:
  // Sets the socket's read limit to `silence`.
  WindowRead(net::WebSocket& socket, std::chrono::milliseconds silence,
             std::chrono::milliseconds in_flight_cap);

  // The next text message's payload; none once the read is over. The window may move between
  // calls.
  std::optional<std::string> next(std::chrono::steady_clock::time_point window_end);

  // Why the read ended with a message lost; none when it lost nothing.
  const std::optional<std::string>& lost() const { return lost_; }

 private:
  // Messages found still arriving when a window ended, and their one cap.
  struct InFlight {
    std::uint64_t mark = 0;  // they had begun within this many bytes received
    std::chrono::steady_clock::time_point cap_end;
  };
  enum class Phase { open, done, in_flight };
  // Where the read stands: the window open, or passed with everything that had begun by then
  // read, or passed with some of it still arriving (noted with its cap).
  Phase phase(std::chrono::steady_clock::time_point window_end);

  net::WebSocket& socket_;
  std::chrono::milliseconds silence_;
  std::chrono::milliseconds cap_;
  std::optional<std::uint64_t> mark_;  // bytes received when the window was found passed
  std::optional<InFlight> flight_;
  std::optional<std::string> lost_;
  bool over_ = false;
};

}  // namespace tellaro::dxtrade
