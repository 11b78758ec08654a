#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "broker.hpp"
#include "console.hpp"

// The pattern the streaming handlers share: start the stream once, empty the channel, send the
// request, then wait on the channel up to one deadline.
namespace tellaro::cli {

// How long each streaming handler listens after its request. Tests shrink them.
struct Waits {
  std::chrono::steady_clock::duration probe_history = std::chrono::seconds(10);
  std::chrono::steady_clock::duration order_history = std::chrono::seconds(15);
  std::chrono::steady_clock::duration locate_quote = std::chrono::seconds(30);
  // How long past its deadline a history wait reads a message still arriving at it.
  std::chrono::steady_clock::duration in_flight_cap = std::chrono::seconds(60);
};

// Calls the session's stream starter (once; it is consumed). A starter that fails ends the run
// with "Failed to start WS stream: {}".
StartedStream start_update_stream(BrokerSession& session, Console& console);

// Hands every update already queued to `visit`, without waiting; stops at the first receive
// that finds the queue empty or the channel closed.
void drain_update_channel(UpdateReceiver& receiver,
                          const std::function<void(BrokerUpdate&)>& visit);

struct WaitTimedOut {};
struct ChannelClosed {
  std::optional<std::string> lost;  // why the stream broke off; none: it ended cleanly
};
// A message still arriving when the wait ended was cut off: by the cap, or by a silence.
struct WaitCut {
  std::string why;
};
using NextUpdate = std::variant<BrokerUpdate, WaitTimedOut, ChannelClosed, WaitCut>;

// One update, or timed out once `deadline` (on the monotonic clock) has passed, or closed when
// every sender is gone and nothing is queued (saying why when the stream was lost).
NextUpdate next_update_before(UpdateReceiver& receiver,
                              std::chrono::steady_clock::time_point deadline);

// A wait that, past its deadline, still reads the messages that had begun arriving by then to
// their end, up to `cap` past the deadline; the messages begun later stay unread. WaitTimedOut
// once all of them are in.
class HistoryWait {
 public:
  HistoryWait(UpdateReceiver& receiver, std::chrono::steady_clock::time_point deadline,
              std::chrono::steady_clock::duration cap);
  NextUpdate next();

 private:
  UpdateReceiver& receiver_;
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::steady_clock::duration cap_;
  std::optional<std::uint64_t> mark_;  // bytes in when the deadline was found passed
};

// The line that ends a handler whose wait cut off a message still arriving, after `orders`
// orders had arrived.
std::string cut_off_line(std::string_view what, std::size_t orders, std::string_view why);

// The line that ends a handler whose stream broke off after `orders` orders had arrived: what
// it collected is not the whole answer.
std::string broken_off_line(std::string_view what, std::size_t orders, std::string_view why);

}  // namespace tellaro::cli
