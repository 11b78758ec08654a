#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "update.hpp"

namespace tellaro {

namespace detail {
struct ChannelCore;
}

// Arrived: everything that had begun arriving by the mark has been received (receive_arrived).
// Stalled: a message begun by the mark went quiet (receive_arrived; `lost` says how).
enum class RecvStatus { Ok, Empty, TimedOut, Disconnected, Arrived, Stalled };

struct Received {
  RecvStatus status = RecvStatus::Empty;
  std::optional<BrokerUpdate> update;  // set when status is Ok
  // Disconnected: why a sender said the stream it fed was lost; none when every sender simply
  // ended. Stalled: how the message went quiet.
  std::optional<std::string> lost;
};

// A sending end of an UpdateChannel. Copies are further senders; releasing the last one
// lets the receiver see "disconnected" once the queue is empty.
class UpdateSender {
 public:
  UpdateSender() = default;
  UpdateSender(const UpdateSender& other);
  UpdateSender& operator=(const UpdateSender& other);
  UpdateSender(UpdateSender&& other) noexcept;
  UpdateSender& operator=(UpdateSender&& other) noexcept;
  ~UpdateSender();

  // Never blocks. Once the receiver is gone, fails and hands the update back.
  std::optional<BrokerUpdate> send(BrokerUpdate update) const;
  void release();
  // Releases this sender, saying the stream it fed broke off (`why`): the receiver sees it with
  // "disconnected". The first such word is kept.
  void release_lost(std::string why);

  // For the sender that reads a byte stream, so the receiver can tell whether a message was
  // still arriving: how many bytes have come in, how many of them (whole messages) have had
  // their updates sent, and whether a message under way has gone quiet (none once bytes come
  // again). Updates sent after handled(n) belong to the message that begins at byte n.
  void received(std::uint64_t bytes) const;
  void handled(std::uint64_t bytes) const;
  void stalled(std::optional<std::string> why) const;

 private:
  friend std::pair<UpdateSender, class UpdateReceiver> make_update_channel();
  explicit UpdateSender(std::shared_ptr<detail::ChannelCore> core);
  std::shared_ptr<detail::ChannelCore> core_;
};

// The one receiving end.
class UpdateReceiver {
 public:
  UpdateReceiver() = default;
  UpdateReceiver(const UpdateReceiver&) = delete;
  UpdateReceiver& operator=(const UpdateReceiver&) = delete;
  UpdateReceiver(UpdateReceiver&& other) noexcept = default;
  UpdateReceiver& operator=(UpdateReceiver&& other) noexcept;
  ~UpdateReceiver();

  Received try_receive();
  Received receive_for(std::chrono::steady_clock::duration timeout);
  // Bytes the stream had received by now: a mark for receive_arrived(). Zero for senders that
  // do not say (nothing is ever under way for them).
  std::uint64_t arrival_mark() const;
  // The next update of a message that had begun arriving within the first `mark` bytes; Arrived
  // once every such message has been handled and its updates taken (an update of a later
  // message is dropped, not given); Stalled when one went quiet; Disconnected as ever; TimedOut
  // at `deadline`.
  Received receive_arrived(std::uint64_t mark, std::chrono::steady_clock::time_point deadline);
  void release();

 private:
  friend std::pair<UpdateSender, UpdateReceiver> make_update_channel();
  explicit UpdateReceiver(std::shared_ptr<detail::ChannelCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ChannelCore> core_;
};

// An unbounded queue with many senders and one receiver.
std::pair<UpdateSender, UpdateReceiver> make_update_channel();

}  // namespace tellaro
