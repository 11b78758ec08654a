#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace tellaro {

// An unbounded queue between threads. Closing it refuses further items; takers still get the
// items queued before the close, then learn that nothing more will come.
template <class T>
class BlockingQueue {
 public:
  struct Taken {
    std::optional<T> item;
    // Set when no item was taken because the queue is closed and empty.
    bool closed = false;
  };

  // Hands the item back when the queue is closed.
  std::optional<T> push(T item) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return item;
      items_.push_back(std::move(item));
    }
    ready_.notify_one();
    return std::nullopt;
  }

  // True for the call that closed it.
  bool close() {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      closed_ = true;
    }
    ready_.notify_all();
    return true;
  }

  // Closes the queue and gives what was still in it, so the caller decides when it goes.
  std::deque<T> close_and_clear() {
    std::deque<T> left;
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
      left.swap(items_);
    }
    ready_.notify_all();
    return left;
  }

  Taken take() {
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [&] { return !items_.empty() || closed_; });
    return take_locked();
  }

  // Like take(), but gives neither item nor close once `deadline` has passed.
  Taken take_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return !items_.empty() || closed_; });
    return take_locked();
  }

  // Like take_until(), but also gives neither item nor close once `stop()` holds; `stop` runs
  // under the queue's lock, so it may read state that change() writes.
  template <class Stop>
  Taken take_until(std::chrono::steady_clock::time_point deadline, Stop stop) {
    std::unique_lock lock(mutex_);
    ready_.wait_until(lock, deadline, [&] { return !items_.empty() || closed_ || stop(); });
    return take_locked();
  }

  // Runs `f` under the queue's lock, then wakes the taker: for state a stop test reads.
  template <class F>
  void change(F f) {
    {
      std::lock_guard lock(mutex_);
      f();
    }
    ready_.notify_all();
  }

  // Runs `f` under the queue's lock, for reading what change() writes.
  template <class F>
  auto read(F f) const {
    std::lock_guard lock(mutex_);
    return f();
  }

  Taken try_take() {
    std::lock_guard lock(mutex_);
    return take_locked();
  }

  // Closed with every item taken.
  bool drained() const {
    std::lock_guard lock(mutex_);
    return closed_ && items_.empty();
  }

 private:
  Taken take_locked() {
    if (items_.empty()) return Taken{std::nullopt, closed_};
    Taken taken{std::move(items_.front()), false};
    items_.pop_front();
    return taken;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool closed_ = false;
};

}  // namespace tellaro
