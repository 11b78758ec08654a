#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "blocking_queue.hpp"
#include "ibkr/tws/records.hpp"

namespace tellaro::ibkr::tws {

// The items of one request as the reader thread hands them over, until it finishes the queue.
template <class T>
class ReplyQueue {
 public:
  void push(T item) { (void)items_.push(std::move(item)); }

  // `ended` tells an end marker from a failure; the first finish wins.
  void finish(bool ended, std::optional<TwsError> error = std::nullopt) {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    ended_ = ended;
    error_ = std::move(error);
    items_.close();
  }

  std::optional<T> next() { return items_.take().item; }

  // Like next(), but gives none once `deadline` has passed.
  std::optional<T> next_until(std::chrono::steady_clock::time_point deadline) {
    return items_.take_until(deadline).item;
  }

  std::optional<T> poll() { return items_.try_take().item; }

  // True once the queue has been finished, whichever way, and every item taken.
  bool finished() const { return items_.drained(); }

  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_ && items_.drained();
  }

  std::optional<TwsError> error() const {
    std::lock_guard lock(mutex_);
    return error_;
  }

 private:
  BlockingQueue<T> items_;
  // Guards how the queue was finished; taken before the queue's own lock.
  mutable std::mutex mutex_;
  bool finished_ = false;
  bool ended_ = false;
  std::optional<TwsError> error_;
};

// A request's stream of answers. next() blocks for the next item and gives none once the stream
// has ended (its end marker, an error for it, the connection closing); poll() never blocks.
// cancel() sends the request's cancel message once; releasing an uncancelled stream cancels it.
template <class T>
class Stream {
 public:
  Stream(std::shared_ptr<ReplyQueue<T>> queue, std::function<void()> release)
      : queue_(std::move(queue)), release_(std::move(release)) {}
  Stream(Stream&& other) noexcept
      : queue_(std::move(other.queue_)), release_(std::exchange(other.release_, nullptr)) {}
  Stream& operator=(Stream&& other) noexcept {
    if (this != &other) {
      cancel();
      queue_ = std::move(other.queue_);
      release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
  }
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream() { cancel(); }

  std::optional<T> next() { return queue_ ? queue_->next() : std::nullopt; }
  std::optional<T> next_until(std::chrono::steady_clock::time_point deadline) {
    return queue_ ? queue_->next_until(deadline) : std::nullopt;
  }
  std::optional<T> poll() { return queue_ ? queue_->poll() : std::nullopt; }
  // False while the stream may still deliver: a none from next_until() then means time ran out.
  bool finished() const { return !queue_ || queue_->finished(); }
  // True once the end marker has come and every item before it has been taken.
  bool ended() const { return queue_ && queue_->ended(); }
  // The error that ended the stream, if one did.
  std::optional<TwsError> error() const { return queue_ ? queue_->error() : std::nullopt; }

  void cancel() {
    if (auto release = std::exchange(release_, nullptr)) release();
  }

 private:
  std::shared_ptr<ReplyQueue<T>> queue_;
  std::function<void()> release_;
};

}  // namespace tellaro::ibkr::tws
