#include "ibkr/tws/router.hpp"

#include <algorithm>

#include "ibkr/tws/replies.hpp"
#include "ibkr/tws/wire.hpp"
#include "text/escape.hpp"

namespace tellaro::ibkr::tws {

namespace {

const TwsError kClosed{"not connected to TWS"};

// Codes 2100-2199 are warnings: they inform about a request without ending it.
bool is_warning(int32_t code) { return code >= 2100 && code < 2200; }

TwsError error_from(const Notice& n) {
  return TwsError{"TWS error " + std::to_string(n.code) + ": " + text::escape_controls(n.message)};
}

TwsError undecodable(int id) {
  return TwsError{"could not decode TWS message " + std::to_string(id)};
}

template <class T>
void finish_list(std::vector<Core::Queue<T>>& list, bool ended,
                 std::optional<TwsError> error = std::nullopt) {
  for (auto& q : list) q->finish(ended, error);
  list.clear();
}

template <class T>
void finish_key(std::multimap<int32_t, Core::Queue<T>>& map, int32_t key, bool ended,
                std::optional<TwsError> error = std::nullopt) {
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it) it->second->finish(ended, error);
  map.erase(first, last);
}

template <class T>
void finish_map(std::multimap<int32_t, Core::Queue<T>>& map, const TwsError& error) {
  for (auto& [key, q] : map) q->finish(false, error);
  map.clear();
}

template <class T, class Item>
void push_key(std::multimap<int32_t, Core::Queue<T>>& map, int32_t key, const Item& item) {
  auto [first, last] = map.equal_range(key);
  for (auto it = first; it != last; ++it) it->second->push(item);
}

template <class T>
void erase_queue(std::vector<Core::Queue<T>>& list, const void* queue) {
  std::erase_if(list, [&](const auto& q) { return q.get() == queue; });
}

template <class T>
void erase_queue(std::multimap<int32_t, Core::Queue<T>>& map, const void* queue) {
  std::erase_if(map, [&](const auto& entry) { return entry.second.get() == queue; });
}

}  // namespace

TwsResult<void> Core::send(const std::string& payload) {
  std::lock_guard lock(send_mutex_);
  return socket_.send_all(frame(payload));
}

bool Core::wait_for_order_id(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  order_id_ready_.wait_for(lock, limit, [&] { return have_order_id_ || closed_; });
  return have_order_id_;
}

template <class T>
TwsResult<Core::Queue<T>> Core::add(std::vector<Queue<T>>& list) {
  std::lock_guard lock(mutex_);
  if (closed_) return kClosed;
  list.push_back(std::make_shared<ReplyQueue<T>>());
  return list.back();
}

template <class K, class T>
TwsResult<Core::Queue<T>> Core::add(std::multimap<K, Queue<T>>& map, K key) {
  std::lock_guard lock(mutex_);
  if (closed_) return kClosed;
  auto queue = std::make_shared<ReplyQueue<T>>();
  map.emplace(key, queue);
  return queue;
}

TwsResult<Core::Queue<std::vector<std::string>>> Core::add_accounts_waiter() {
  return add(accounts_);
}
template <class T>
TwsResult<Core::Queue<T>> Core::add(InOrderRoutes<T>& routes) {
  std::lock_guard lock(mutex_);
  if (closed_) return kClosed;
  return routes.add();
}

TwsResult<Core::Queue<PositionRow>> Core::add_positions() { return add(positions_); }
TwsResult<Core::Queue<SummaryRow>> Core::add_summary(int32_t id) { return add(summaries_, id); }
TwsResult<Core::Queue<OrderEvent>> Core::add_open_orders() { return add(open_orders_); }
TwsResult<Core::Queue<OrderEvent>> Core::add_updates() { return add(updates_); }
TwsResult<Core::Queue<OrderEvent>> Core::add_cancel(int32_t id) { return add(cancels_, id); }
TwsResult<Core::Queue<ContractDetails>> Core::add_details(int32_t id) { return add(details_, id); }
TwsResult<Core::Queue<std::vector<ContractDescription>>> Core::add_symbols(int32_t id) {
  return add(symbols_, id);
}
TwsResult<Core::Queue<PnlRecord>> Core::add_pnl(int32_t id) { return add(pnls_, id); }

void Core::remove(const void* queue) {
  std::lock_guard lock(mutex_);
  erase_queue(accounts_, queue);
  positions_.remove(queue);
  open_orders_.remove(queue);
  erase_queue(updates_, queue);
  erase_queue(cancels_, queue);
  erase_queue(summaries_, queue);
  erase_queue(details_, queue);
  erase_queue(symbols_, queue);
  erase_queue(pnls_, queue);
}

void Core::read_loop(std::string buffer) {
  while (true) {
    while (true) {
      auto taken = take_frame(buffer);
      if (!taken) {
        // The peer cannot be trusted with the rest of the stream either: end the session.
        socket_.shutdown();
        finish_all(taken.error());
        return;
      }
      if (!taken.value()) break;
      dispatch(*taken.value());
    }
    auto received = socket_.receive(buffer);
    if (!received) {
      finish_all(received.error());
      return;
    }
  }
}

void Core::finish_all(const TwsError& error) {
  std::lock_guard lock(mutex_);
  closed_ = true;
  // A reply that never came reads as an empty accounts list.
  finish_list(accounts_, true);
  positions_.fail_all(error);
  open_orders_.fail_all(error);
  finish_list(updates_, false, error);
  finish_map(cancels_, error);
  finish_map(summaries_, error);
  finish_map(details_, error);
  finish_map(symbols_, error);
  finish_map(pnls_, error);
  order_id_ready_.notify_all();
}

void Core::on_notice(const Notice& n) {
  bool for_request =
      summaries_.count(n.id) || details_.count(n.id) || symbols_.count(n.id) || pnls_.count(n.id);
  if (for_request) {
    if (is_warning(n.code)) return;
    TwsError error = error_from(n);
    finish_key(summaries_, n.id, false, error);
    finish_key(details_, n.id, false, error);
    finish_key(symbols_, n.id, false, error);
    finish_key(pnls_, n.id, false, error);
    return;
  }
  if (n.id < 0) return;  // about the connection, not an order
  for (auto& q : updates_) q->push(n);
  open_orders_.push(n);
  push_key(cancels_, n.id, OrderEvent(n));
}

void Core::dispatch(const std::string& payload) {
  FieldReader r(split_fields(payload));
  const int id = r.int32();
  if (r.failed()) return;
  std::lock_guard lock(mutex_);
  switch (id) {
    case in::kOrderStatus: {
      auto s = decode_order_status(r);
      if (!s) {
        open_orders_.fail_current(undecodable(id));
        return;
      }
      for (auto& q : updates_) q->push(*s);
      open_orders_.push(*s);
      push_key(cancels_, s->order_id, OrderEvent(*s));
      return;
    }
    case in::kOpenOrder: {
      auto o = decode_open_order(r);
      if (!o) {
        open_orders_.fail_current(undecodable(id));
        return;
      }
      for (auto& q : updates_) q->push(*o);
      open_orders_.push(*o);
      return;
    }
    case in::kOpenOrderEnd:
      open_orders_.end();
      return;
    case in::kExecutionData:
      if (auto e = decode_execution(r)) {
        for (auto& q : updates_) q->push(*e);
      }
      return;
    case in::kCommissionReport:
      if (auto c = decode_commission_report(r)) {
        for (auto& q : updates_) q->push(*c);
      }
      return;
    case in::kErrMsg:
      if (auto n = decode_notice(r)) on_notice(*n);
      return;
    case in::kNextValidId:
      if (auto next = decode_next_valid_id(r)) {
        // Never hand out an id twice, even when TWS repeats an older one.
        int32_t current = next_order_id_.load();
        while (current < *next && !next_order_id_.compare_exchange_weak(current, *next)) {
        }
        have_order_id_ = true;
        order_id_ready_.notify_all();
      }
      return;
    case in::kManagedAccts:
      if (auto accounts = decode_managed_accounts(r)) {
        for (auto& q : accounts_) q->push(*accounts);
        finish_list(accounts_, true);
      }
      return;
    case in::kPositionData:
      if (auto p = decode_position(r)) {
        positions_.push(*p);
      } else {
        positions_.fail_current(undecodable(id));
      }
      return;
    case in::kPositionEnd:
      positions_.end();
      return;
    case in::kAccountSummary:
      if (auto s = decode_account_summary(r)) push_key(summaries_, s->req_id, *s);
      return;
    case in::kAccountSummaryEnd:
      if (auto req = decode_request_end(r)) finish_key(summaries_, *req, true);
      return;
    case in::kContractData: {
      int32_t req = 0;
      auto d = decode_contract_data(r, req);
      if (d) {
        push_key(details_, req, *d);
      } else {
        finish_key(details_, req, false, undecodable(id));
      }
      return;
    }
    case in::kContractDataEnd:
      if (auto req = decode_request_end(r)) finish_key(details_, *req, true);
      return;
    case in::kSymbolSamples: {
      int32_t req = 0;
      auto list = decode_symbol_samples(r, req);
      if (list) {
        push_key(symbols_, req, *list);
        finish_key(symbols_, req, true);
      } else {
        finish_key(symbols_, req, false, undecodable(id));
      }
      return;
    }
    case in::kPnl:
      if (auto p = decode_pnl(r, server_version)) push_key(pnls_, p->req_id, *p);
      return;
    default:
      return;  // messages no request of ours asks for
  }
}

}  // namespace tellaro::ibkr::tws
