#include "channel.hpp"

#include <atomic>
#include <mutex>

#include "blocking_queue.hpp"

namespace tellaro {

namespace detail {
struct ChannelCore {
  BlockingQueue<BrokerUpdate> queue;
  // The receiver sees "disconnected" once the last sender is gone and the queue is empty.
  std::atomic<int> senders{0};
  std::mutex lost_mutex;
  std::optional<std::string> lost;

  std::optional<std::string> lost_cause() {
    std::lock_guard lock(lost_mutex);
    return lost;
  }
};
}  // namespace detail

namespace {
void add_sender(detail::ChannelCore* core) {
  if (core) ++core->senders;
}
}  // namespace

UpdateSender::UpdateSender(std::shared_ptr<detail::ChannelCore> core) : core_(std::move(core)) {
  add_sender(core_.get());
}
UpdateSender::UpdateSender(const UpdateSender& other) : core_(other.core_) {
  add_sender(core_.get());
}
UpdateSender& UpdateSender::operator=(const UpdateSender& other) {
  if (this != &other) {
    release();
    core_ = other.core_;
    add_sender(core_.get());
  }
  return *this;
}
UpdateSender::UpdateSender(UpdateSender&& other) noexcept : core_(std::move(other.core_)) {}
UpdateSender& UpdateSender::operator=(UpdateSender&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}
UpdateSender::~UpdateSender() { release(); }

void UpdateSender::release() {
  if (!core_) return;
  if (--core_->senders == 0) core_->queue.close();
  core_.reset();
}

void UpdateSender::release_lost(std::string why) {
  if (!core_) return;
  {
    std::lock_guard lock(core_->lost_mutex);
    if (!core_->lost) core_->lost = std::move(why);
  }
  release();
}

std::optional<BrokerUpdate> UpdateSender::send(BrokerUpdate update) const {
  if (!core_) return update;
  return core_->queue.push(std::move(update));
}

UpdateReceiver& UpdateReceiver::operator=(UpdateReceiver&& other) noexcept {
  if (this != &other) {
    release();
    core_ = std::move(other.core_);
  }
  return *this;
}
UpdateReceiver::~UpdateReceiver() { release(); }

void UpdateReceiver::release() {
  if (!core_) return;
  // Dropped here, outside the queue's lock.
  std::deque<BrokerUpdate> dropped = core_->queue.close_and_clear();
  core_.reset();
}

namespace {
Received received(detail::ChannelCore& core, BlockingQueue<BrokerUpdate>::Taken taken,
                  RecvStatus none) {
  if (taken.item) return {RecvStatus::Ok, std::move(taken.item), std::nullopt};
  if (!taken.closed) return {none, std::nullopt, std::nullopt};
  return {RecvStatus::Disconnected, std::nullopt, core.lost_cause()};
}
}  // namespace

Received UpdateReceiver::try_receive() {
  if (!core_) return {RecvStatus::Disconnected, std::nullopt, std::nullopt};
  return received(*core_, core_->queue.try_take(), RecvStatus::Empty);
}

Received UpdateReceiver::receive_for(std::chrono::steady_clock::duration timeout) {
  if (!core_) return {RecvStatus::Disconnected, std::nullopt, std::nullopt};
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  return received(*core_, core_->queue.take_until(deadline), RecvStatus::TimedOut);
}

std::pair<UpdateSender, UpdateReceiver> make_update_channel() {
  auto core = std::make_shared<detail::ChannelCore>();
  return {UpdateSender(core), UpdateReceiver(core)};
}

}  // namespace tellaro
