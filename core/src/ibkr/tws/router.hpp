#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/records.hpp"
#include "ibkr/tws/stream.hpp"
#include "net/tcp_socket.hpp"

namespace tellaro::ibkr::tws {

// Routes for requests whose answers carry no request id (positions, all open orders). TWS answers
// requests in the order they came, so the first request still waiting takes what arrives, up to
// an end marker. A read that gives up drops out of the count, since its answer may never come; if
// that answer still comes, the next request takes it whole, as the two cannot be told apart. One
// that gives up with part of its answer taken leaves the rest to be dropped up to its end marker,
// so no later request takes a broken-off answer as its own. Callers hold the router's lock.
template <class T>
class InOrderRoutes {
 public:
  using Queue = std::shared_ptr<ReplyQueue<T>>;

  Queue add() {
    auto queue = std::make_shared<ReplyQueue<T>>();
    waiting_.push_back({queue});
    return queue;
  }
  // `in_answer` is false for what may come between answers too (notices), which leaves no tail.
  void push(const T& item, bool in_answer = true) {
    if (waiting_.empty() || !waiting_.front().queue) return;
    waiting_.front().queue->push(item);
    waiting_.front().took |= in_answer;
  }
  void end() {
    if (waiting_.empty()) return;
    if (waiting_.front().queue) waiting_.front().queue->finish(true);
    waiting_.erase(waiting_.begin());
  }
  // Ends the stream that is reading now; the rest of its answer is dropped up to its end marker.
  void fail_current(const TwsError& error) {
    if (waiting_.empty() || !waiting_.front().queue) return;
    waiting_.front().queue->finish(false, error);
    waiting_.front().queue = nullptr;
  }
  void fail_all(const TwsError& error) {
    for (auto& w : waiting_) {
      if (w.queue) w.queue->finish(false, error);
    }
    waiting_.clear();
  }
  void remove(const void* queue) {
    auto it = std::find_if(waiting_.begin(), waiting_.end(),
                           [&](const Waiting& w) { return w.queue && w.queue.get() == queue; });
    if (it == waiting_.end()) return;
    if (it == waiting_.begin() && it->took) {
      it->queue = nullptr;
    } else {
      waiting_.erase(it);
    }
  }

 private:
  // A null queue stands for the tail of an answer whose reader has gone.
  struct Waiting {
    Queue queue;
    bool took = false;
  };
  std::deque<Waiting> waiting_;
};

// The connection's shared state: the socket, the counters and the routes that the reader thread
// hands decoded messages to. Lock order: routes before any reply queue; sends lock alone.
class Core {
 public:
  explicit Core(net::TcpSocket socket) : socket_(std::move(socket)) {}

  int server_version = 0;
  std::string connection_time;
  int32_t client_id = 0;

  TwsResult<void> send(const std::string& payload);
  // Reads and dispatches until the connection ends, then finishes every route.
  void read_loop(std::string buffer);
  void shutdown() { socket_.shutdown(); }

  int32_t new_request_id() { return next_request_id_++; }
  int32_t take_order_id() { return next_order_id_++; }
  // Waits for the first next-valid-id message; false when the deadline or the connection ends
  // it. Without a deadline only the connection's end does.
  bool wait_for_order_id(std::optional<net::TcpSocket::Deadline> deadline);
  // The first error about the connection itself that came before any order id (TWS refuses a
  // client id that way, then closes).
  std::optional<TwsError> refusal();
  // What ended the connection, once it has ended.
  std::optional<TwsError> end_cause();

  template <class T>
  using Queue = std::shared_ptr<ReplyQueue<T>>;

  // Each add fails once the connection has ended, so no route can wait forever.
  TwsResult<Queue<std::vector<std::string>>> add_accounts_waiter();
  TwsResult<Queue<PositionRow>> add_positions();
  TwsResult<Queue<SummaryRow>> add_summary(int32_t req_id);
  TwsResult<Queue<OrderEvent>> add_open_orders();
  TwsResult<Queue<OrderEvent>> add_updates();
  TwsResult<Queue<OrderEvent>> add_cancel(int32_t order_id);
  TwsResult<Queue<ContractDetails>> add_details(int32_t req_id);
  TwsResult<Queue<std::vector<ContractDescription>>> add_symbols(int32_t req_id);
  TwsResult<Queue<PnlRecord>> add_pnl(int32_t req_id);

  // Drops a route; the queue itself stays with its holder.
  void remove(const void* queue);

 private:
  struct Dispatch;
  static const Dispatch* dispatch_for(int message_id);
  void dispatch(const std::string& payload);
  void on_notice(const Notice& notice);
  void finish_all(const TwsError& error);
  // Callers hold the lock.
  TwsError closed_error() const;
  template <class T>
  TwsResult<Queue<T>> add(std::vector<Queue<T>>& list);
  template <class T>
  TwsResult<Queue<T>> add(InOrderRoutes<T>& routes);
  template <class K, class T>
  TwsResult<Queue<T>> add(std::multimap<K, Queue<T>>& map, K key);

  net::TcpSocket socket_;
  std::mutex send_mutex_;
  // Request ids start far from order ids, since notices carry either in one field.
  std::atomic<int32_t> next_request_id_{90000000};
  std::atomic<int32_t> next_order_id_{0};

  std::mutex mutex_;
  std::condition_variable order_id_ready_;
  bool have_order_id_ = false;
  std::optional<Notice> refusal_;
  bool closed_ = false;
  std::optional<TwsError> close_cause_;
  std::vector<Queue<std::vector<std::string>>> accounts_;
  InOrderRoutes<PositionRow> positions_;
  InOrderRoutes<OrderEvent> open_orders_;
  std::vector<Queue<OrderEvent>> updates_;
  std::multimap<int32_t, Queue<OrderEvent>> cancels_;
  std::multimap<int32_t, Queue<SummaryRow>> summaries_;
  std::multimap<int32_t, Queue<ContractDetails>> details_;
  std::multimap<int32_t, Queue<std::vector<ContractDescription>>> symbols_;
  std::multimap<int32_t, Queue<PnlRecord>> pnls_;
};

}  // namespace tellaro::ibkr::tws
