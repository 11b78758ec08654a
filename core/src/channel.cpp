#include "channel.hpp"

namespace tellaro {

namespace detail {
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<BrokerUpdate> queue;
  int senders = 0;
  bool receiver_alive = true;
};
}  // namespace detail

namespace {
void add_sender(detail::ChannelCore* core) {
  if (!core) return;
  std::lock_guard lock(core->mutex);
  ++core->senders;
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
  {
    std::lock_guard lock(core_->mutex);
    --core_->senders;
  }
  core_->ready.notify_all();
  core_.reset();
}

std::optional<BrokerUpdate> UpdateSender::send(BrokerUpdate update) const {
  if (!core_) return update;
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->receiver_alive) return update;
    core_->queue.push_back(std::move(update));
  }
  core_->ready.notify_one();
  return std::nullopt;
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
  std::deque<BrokerUpdate> dropped;
  {
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    dropped.swap(core_->queue);
  }
  core_.reset();
}

Received UpdateReceiver::try_receive() {
  if (!core_) return {RecvStatus::Disconnected, std::nullopt};
  std::lock_guard lock(core_->mutex);
  if (!core_->queue.empty()) {
    Received r{RecvStatus::Ok, std::move(core_->queue.front())};
    core_->queue.pop_front();
    return r;
  }
  return {core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Empty, std::nullopt};
}

Received UpdateReceiver::receive_for(std::chrono::steady_clock::duration timeout) {
  if (!core_) return {RecvStatus::Disconnected, std::nullopt};
  auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(core_->mutex);
  core_->ready.wait_until(lock, deadline,
                          [&] { return !core_->queue.empty() || core_->senders == 0; });
  if (!core_->queue.empty()) {
    Received r{RecvStatus::Ok, std::move(core_->queue.front())};
    core_->queue.pop_front();
    return r;
  }
  return {core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::TimedOut, std::nullopt};
}

std::pair<UpdateSender, UpdateReceiver> make_update_channel() {
  auto core = std::make_shared<detail::ChannelCore>();
  return {UpdateSender(core), UpdateReceiver(core)};
}

}  // namespace tellaro
