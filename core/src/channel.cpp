/*
 * Passes updates from any number of sending handles to one receiving handle through a shared
 * ChannelCore, which holds the queue, a count of live senders and the byte positions of the stream
 * being read. Each update is stamped with the position where its message began, so the receiver
 * can take a mark with arrival_mark() and then call receive_arrived() until the messages begun
 * before it are delivered. The last sender to go closes the queue; the receiver closes and empties
 * it when it goes.
 */
#include "channel.hpp"

#include <atomic>
#include <mutex>

#include "blocking_queue.hpp"

namespace tellaro {

namespace detail {
struct Queued {
  BrokerUpdate update;
  std::uint64_t begun = 0;  // where its message began in the sender's stream
};

struct ChannelCore {
  BlockingQueue<Queued> queue;
  // The stream's positions; written and read under the queue's lock (change() and read()).
  std::uint64_t received = 0;
  std::uint64_t handled = 0;
  std::optional<std::string> stalled;
  // The receiver sees "disconnected" once the last sender is gone and the queue is empty.
  std::atomic<int> senders{0};
  // Guards `lost` alone, apart from the queue's lock: the cause is read after a take has already
  // returned.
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
    // `other` still holds its own count, so releasing first cannot close the queue when both share
    // one core.
    release();
    core_ = other.core_;
    add_sender(core_.get());
  }
  return *this;
}
// The count travels with the pointer: it is not raised here, and the emptied source releases
// nothing later.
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
  // The decrement is atomic, so of several senders leaving at once just one sees zero and closes
  // the queue.
  if (--core_->senders == 0) core_->queue.close();
  core_.reset();
}

void UpdateSender::release_lost(std::string why) {
  if (!core_) return;
  {
    // Noted before release() can close the queue, so a receiver that finds it closed by this
    // sender also finds the cause.
    std::lock_guard lock(core_->lost_mutex);
    if (!core_->lost) core_->lost = std::move(why);
  }
  release();
}

std::optional<BrokerUpdate> UpdateSender::send(BrokerUpdate update) const {
  if (!core_) return update;
  // Only the sender that writes `handled` reads it here, so it needs no lock.
  auto refused = core_->queue.push(detail::Queued{std::move(update), core_->handled});
  if (refused) return std::move(refused->update);
  return std::nullopt;
}

void UpdateSender::received(std::uint64_t bytes) const {
  if (!core_) return;
  // Both change in one step under the lock, so receive_arrived() cannot see the new position
  // beside an outdated stall.
  core_->queue.change([&] {
    core_->received = bytes;
    core_->stalled.reset();
  });
}

// Call this after sending the message's updates: it lets receive_arrived() answer Arrived, and
// send() stamps later updates with this value.
void UpdateSender::handled(std::uint64_t bytes) const {
  if (core_) core_->queue.change([&] { core_->handled = bytes; });
}

void UpdateSender::stalled(std::optional<std::string> why) const {
  if (core_) core_->queue.change([&] { core_->stalled = std::move(why); });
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
  std::deque<detail::Queued> dropped = core_->queue.close_and_clear();
  core_.reset();
}

namespace {
Received received(detail::ChannelCore& core, BlockingQueue<detail::Queued>::Taken taken,
                  RecvStatus none) {
  // An item is looked at before the closed flag, so a taken update is delivered rather than lost
  // to Disconnected.
  if (taken.item) return {RecvStatus::Ok, std::move(taken.item->update), std::nullopt};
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

std::uint64_t UpdateReceiver::arrival_mark() const {
  if (!core_) return 0;
  return core_->queue.read([&] { return core_->received; });
}

Received UpdateReceiver::receive_arrived(std::uint64_t mark,
                                         std::chrono::steady_clock::time_point deadline) {
  if (!core_) return {RecvStatus::Disconnected, std::nullopt, std::nullopt};
  detail::ChannelCore& core = *core_;
  // The stop test runs under the queue's lock, last of all just before the queue gives its
  // answer, so what it notes is the state that answer was taken in.
  Received ended{RecvStatus::TimedOut, std::nullopt, std::nullopt};
  auto taken = core.queue.take_until(deadline, [&] {
    // Tested before the stall, so a later message going quiet does not matter once the mark is
    // reached.
    if (core.handled >= mark) {
      ended = {RecvStatus::Arrived, std::nullopt, std::nullopt};
    } else if (core.stalled) {
      ended = {RecvStatus::Stalled, std::nullopt, core.stalled};
    } else {
      ended = {RecvStatus::TimedOut, std::nullopt, std::nullopt};
    }
    return ended.status != RecvStatus::TimedOut;
  });
  if (taken.item) {
    // With mark 150 and messages beginning at 0, 100 and 200, an update stamped 100 is given; one
    // stamped 200 shows the earlier messages are done, so the answer is Arrived.
    if (taken.item->begun >= mark) return {RecvStatus::Arrived, std::nullopt, std::nullopt};
    return {RecvStatus::Ok, std::move(taken.item->update), std::nullopt};
  }
  if (taken.closed) return {RecvStatus::Disconnected, std::nullopt, core.lost_cause()};
  return ended;
}

std::pair<UpdateSender, UpdateReceiver> make_update_channel() {
  auto core = std::make_shared<detail::ChannelCore>();
  return {UpdateSender(core), UpdateReceiver(core)};
}

}  // namespace tellaro
