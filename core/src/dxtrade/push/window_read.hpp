#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "net/websocket.hpp"

namespace tellaro::dxtrade {

// Messages found still arriving when a window ended. They get one cap, counted from that
// window's end, whichever read of the connection goes on reading them.
struct InFlight {
  std::uint64_t mark = 0;  // they had begun within this many bytes received
  std::chrono::steady_clock::time_point cap_end;
  bool said = false;  // a read has said it lost them
};

// Reads a push channel's text messages for a window under a limit on silence. The messages
// that had begun arriving when the window ends are still read whole while their bytes keep
// coming, up to their cap. A read error, that cap, or a silence inside one of them past the
// window ends the read with "[ws] <name> cut short: <why>" on stderr, once per loss; a Close
// ends it without a word, and so does a read after one.
class WindowRead {
 public:
  // Sets the socket's read limit to `silence`. `carried`: what an earlier read of the same
  // connection left in flight; it keeps its cap.
  WindowRead(net::WebSocket& socket, std::chrono::milliseconds silence,
             std::chrono::milliseconds in_flight_cap, std::string name,
             std::optional<InFlight> carried = std::nullopt);

  // The next text message's payload; none once the read is over. The window may move between
  // calls.
  std::optional<std::string> next(std::chrono::steady_clock::time_point window_end);

  // What is still arriving, for a later read of the same connection.
  const std::optional<InFlight>& in_flight() const { return flight_; }

 private:
  enum class Phase { open, done, in_flight };
  // Where the read stands: the window open, or passed with everything that had begun by then
  // read, or passed with some of it still arriving (noted with its cap).
  Phase phase(std::chrono::steady_clock::time_point window_end);
  void cut_short(std::string_view why);
  // Says the messages in flight are lost, unless an earlier read said so.
  void lose_in_flight(std::string_view why);

  net::WebSocket& socket_;
  std::chrono::milliseconds silence_;
  std::chrono::milliseconds cap_;
  std::string name_;
  std::optional<std::uint64_t> mark_;  // bytes received when the window was found passed
  std::optional<InFlight> flight_;
  bool over_ = false;
};

}  // namespace tellaro::dxtrade
