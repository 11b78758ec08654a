#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "update.hpp"

namespace tellaro {

namespace detail {
struct ChannelCore;
}

enum class RecvStatus { Ok, Empty, TimedOut, Disconnected };

struct Received {
  RecvStatus status = RecvStatus::Empty;
  std::optional<BrokerUpdate> update;  // set when status is Ok
  // Disconnected only: why a sender said the stream it fed was lost; none when every sender
  // simply ended.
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
  void release();

 private:
  friend std::pair<UpdateSender, UpdateReceiver> make_update_channel();
  explicit UpdateReceiver(std::shared_ptr<detail::ChannelCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ChannelCore> core_;
};

// An unbounded queue with many senders and one receiver.
std::pair<UpdateSender, UpdateReceiver> make_update_channel();

}  // namespace tellaro
