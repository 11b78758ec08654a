/*
 * Starts the update stream and reads its channel for the streaming commands, turning receive
 * statuses into the NextUpdate alternatives. next_update_before stops strictly at its deadline;
 * HistoryWait builds on it and then finishes the messages already under way. The two line builders
 * word the errors for a wait that was cut and a stream that was lost.
 */
#include "update_stream.hpp"

#include <fmt/format.h>

#include <utility>

namespace tellaro::cli {

StartedStream start_update_stream(BrokerSession& session, Console& console) {
  // The starter is taken out of the session before it is called, so a second call finds none, even
  // when the first one failed.
  StreamStarter starter = std::exchange(session.start_stream, nullptr);
  if (!starter) {
    console.err_line("internal error: the update stream was already started");
    console.exit(101);
  }
  auto started = starter();
  if (!started)
    console.fail(fmt::format("Failed to start WS stream: {}", started.error().display()));
  return std::move(started).value();
}

void drain_update_channel(UpdateReceiver& receiver,
                          const std::function<void(BrokerUpdate&)>& visit) {
  for (;;) {
    Received received = receiver.try_receive();
    if (received.status != RecvStatus::Ok) return;
    visit(*received.update);
  }
}

NextUpdate next_update_before(UpdateReceiver& receiver,
                              std::chrono::steady_clock::time_point deadline) {
  auto left = deadline - std::chrono::steady_clock::now();
  // Once the deadline has passed the queue isn't looked at, even if updates are waiting in it.
  if (left <= std::chrono::steady_clock::duration::zero()) return WaitTimedOut{};
  Received received = receiver.receive_for(left);
  switch (received.status) {
    case RecvStatus::Ok:
      return std::move(*received.update);
    case RecvStatus::Disconnected:
      return ChannelClosed{std::move(received.lost)};
    case RecvStatus::TimedOut:
    case RecvStatus::Empty:
    case RecvStatus::Arrived:  // receive_arrived's alone
    case RecvStatus::Stalled:
      break;
  }
  return WaitTimedOut{};
}

HistoryWait::HistoryWait(UpdateReceiver& receiver, std::chrono::steady_clock::time_point deadline,
                         std::chrono::steady_clock::duration cap)
    : receiver_(receiver), deadline_(deadline), cap_(cap) {}

// Works in two phases. Until the deadline it is a plain wait; the first timeout sets mark_, and
// from then on calls go straight to receive_arrived, bounded by deadline plus cap. With a 10 s
// wait and a 60 s cap, reading ends at the latest about 70 s after the start.
NextUpdate HistoryWait::next() {
  if (!mark_) {
    NextUpdate next = next_update_before(receiver_, deadline_);
    if (!std::holds_alternative<WaitTimedOut>(next)) return next;
    // Taken once and kept: a fresh mark on each call would move the boundary and let in messages
    // begun after the deadline.
    mark_ = receiver_.arrival_mark();
  }
  Received received = receiver_.receive_arrived(*mark_, deadline_ + cap_);
  switch (received.status) {
    case RecvStatus::Ok:
      return std::move(*received.update);
    case RecvStatus::Disconnected:
      return ChannelClosed{std::move(received.lost)};
    case RecvStatus::Stalled:
      return WaitCut{received.lost.value_or("")};
    case RecvStatus::TimedOut:
      return WaitCut{
          fmt::format("still arriving {} ms past the wait",
                      std::chrono::duration_cast<std::chrono::milliseconds>(cap_).count())};
    // Here the wait ends normally, reported as WaitTimedOut rather than WaitCut, so callers treat
    // what they have as complete.
    case RecvStatus::Arrived:
    case RecvStatus::Empty:
      break;
  }
  return WaitTimedOut{};
}

std::string cut_off_line(std::string_view what, std::size_t orders, std::string_view why) {
  return fmt::format(
      "{} incomplete: a push frame still arriving when the wait ended was cut off after {} {} "
      "had arrived: {}",
      what, orders, orders == 1 ? "order" : "orders", why);
}

std::string broken_off_line(std::string_view what, std::size_t orders, std::string_view why) {
  return fmt::format("{} incomplete: the push channel broke off after {} {} had arrived: {}", what,
                     orders, orders == 1 ? "order" : "orders", why);
}

}  // namespace tellaro::cli
