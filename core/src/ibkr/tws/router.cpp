#include "ibkr/tws/router.hpp"

#include <algorithm>

#include "ibkr/tws/replies.hpp"
#include "ibkr/tws/transport.hpp"
#include "ibkr/tws/wire.hpp"
#include "text/escape.hpp"

namespace tellaro::ibkr::tws {

namespace {

TwsError undecodable(int id) {
  return TwsError{TwsErrorKind::Protocol, "could not decode TWS message " + std::to_string(id)};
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

// A send waits only while the kernel's buffers are full, that is once the peer has left over a
// hundred kilobytes of requests unread; a run makes a few dozen small requests, so it never gets
// there. A bound here would also tear the frame it cut short.
TwsResult<void> Core::send(const std::string& payload) {
  std::lock_guard lock(send_mutex_);
  return send_bytes(socket_, frame(payload));
}

bool Core::wait_for_order_id(std::optional<net::TcpSocket::Deadline> deadline) {
  std::unique_lock lock(mutex_);
  auto ready = [&] { return have_order_id_ || closed_; };
  if (deadline) {
    order_id_ready_.wait_until(lock, *deadline, ready);
  } else {
    order_id_ready_.wait(lock, ready);
  }
  return have_order_id_;
}

std::optional<TwsError> Core::refusal() {
  std::lock_guard lock(mutex_);
  if (!refusal_) return std::nullopt;
  return notice_error(*refusal_);
}

std::optional<TwsError> Core::end_cause() {
  std::lock_guard lock(mutex_);
  return close_cause_;
}

template <class T>
TwsResult<Core::Queue<T>> Core::add(std::vector<Queue<T>>& list) {
  std::lock_guard lock(mutex_);
  if (closed_) return closed_error();
  list.push_back(std::make_shared<ReplyQueue<T>>());
  return list.back();
}

template <class K, class T>
TwsResult<Core::Queue<T>> Core::add(std::multimap<K, Queue<T>>& map, K key) {
  std::lock_guard lock(mutex_);
  if (closed_) return closed_error();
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
  if (closed_) return closed_error();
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
    auto received = receive_into(socket_, buffer);
    if (!received) {
      finish_all(received.error());
      return;
    }
  }
}

TwsError Core::closed_error() const {
  // The cause stays with every later failure, or a trader would only read "not connected".
  if (!close_cause_ || close_cause_->text.empty()) {
    return TwsError{TwsErrorKind::NotConnected, "not connected to TWS"};
  }
  return TwsError{TwsErrorKind::NotConnected, "not connected to TWS (" + close_cause_->text + ")"};
}

void Core::finish_all(const TwsError& error) {
  std::lock_guard lock(mutex_);
  closed_ = true;
  close_cause_ = error;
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
    TwsError error = notice_error(n);
    finish_key(summaries_, n.id, false, error);
    finish_key(details_, n.id, false, error);
    finish_key(symbols_, n.id, false, error);
    finish_key(pnls_, n.id, false, error);
    return;
  }
  if (n.id < 0) {  // about the connection, not an order
    if (!have_order_id_ && !refusal_ && !is_warning(n.code)) refusal_ = n;
    return;
  }
  for (auto& q : updates_) q->push(n);
  open_orders_.push(n, false);
  push_key(cancels_, n.id, OrderEvent(n));
}

// What the reader does with each kind of message that some request of ours waits for: decode it
// and hand it on; when it cannot be decoded, end the requests it may have answered, so none waits
// for an answer that will not come. Kinds not in the table are passed over.
struct Core::Dispatch {
  int message_id;
  // False when the message cannot be decoded.
  bool (*deliver)(Core&, FieldReader&);
  // Ends the requests an undecodable message may have answered; none when null. The reader is
  // fresh, just after the message id.
  void (*fail)(Core&, FieldReader&, const TwsError&);
};

namespace {

template <class T>
bool deliver_to_updates(std::vector<Core::Queue<OrderEvent>>& updates, std::optional<T> item) {
  if (!item) return false;
  for (auto& q : updates) q->push(*item);
  return true;
}

// The request id of a message that leads with it, after `skipped` fields.
template <class T>
void fail_request(std::multimap<int32_t, Core::Queue<T>>& map, FieldReader& r,
                  std::size_t skipped, const TwsError& error) {
  r.skip(skipped);
  const int32_t req = r.int32();
  if (!r.failed()) finish_key(map, req, false, error);
}

}  // namespace

const Core::Dispatch* Core::dispatch_for(int message_id) {
  static const Dispatch kTable[] = {
      {in::kOrderStatus,
       [](Core& c, FieldReader& r) {
         auto s = decode_order_status(r);
         if (!s) return false;
         for (auto& q : c.updates_) q->push(*s);
         c.open_orders_.push(*s);
         push_key(c.cancels_, s->order_id, OrderEvent(*s));
         return true;
       },
       [](Core& c, FieldReader&, const TwsError& e) { c.open_orders_.fail_current(e); }},
      {in::kOpenOrder,
       [](Core& c, FieldReader& r) {
         auto o = decode_open_order(r);
         if (!o) return false;
         for (auto& q : c.updates_) q->push(*o);
         c.open_orders_.push(*o);
         return true;
       },
       [](Core& c, FieldReader&, const TwsError& e) { c.open_orders_.fail_current(e); }},
      {in::kOpenOrderEnd,
       [](Core& c, FieldReader&) {
         c.open_orders_.end();
         return true;
       },
       nullptr},
      // The order-update subscription carries on past a message it cannot read.
      {in::kExecutionData,
       [](Core& c, FieldReader& r) { return deliver_to_updates(c.updates_, decode_execution(r)); },
       nullptr},
      {in::kCommissionReport,
       [](Core& c, FieldReader& r) {
         return deliver_to_updates(c.updates_, decode_commission_report(r));
       },
       nullptr},
      {in::kErrMsg,
       [](Core& c, FieldReader& r) {
         auto n = decode_notice(r);
         if (n) c.on_notice(*n);
         return n.has_value();
       },
       nullptr},
      {in::kNextValidId,
       [](Core& c, FieldReader& r) {
         auto next = decode_next_valid_id(r);
         if (!next) return false;
         // Never hand out an id twice, even when TWS repeats an older one.
         int32_t current = c.next_order_id_.load();
         while (current < *next && !c.next_order_id_.compare_exchange_weak(current, *next)) {
         }
         c.have_order_id_ = true;
         c.order_id_ready_.notify_all();
         return true;
       },
       nullptr},
      {in::kManagedAccts,
       [](Core& c, FieldReader& r) {
         auto accounts = decode_managed_accounts(r);
         if (!accounts) return false;
         for (auto& q : c.accounts_) q->push(*accounts);
         finish_list(c.accounts_, true);
         return true;
       },
       [](Core& c, FieldReader&, const TwsError& e) { finish_list(c.accounts_, false, e); }},
      {in::kPositionData,
       [](Core& c, FieldReader& r) {
         auto p = decode_position(r);
         if (p) c.positions_.push(*p);
         return p.has_value();
       },
       [](Core& c, FieldReader&, const TwsError& e) { c.positions_.fail_current(e); }},
      {in::kPositionEnd,
       [](Core& c, FieldReader&) {
         c.positions_.end();
         return true;
       },
       nullptr},
      {in::kAccountSummary,
       [](Core& c, FieldReader& r) {
         auto s = decode_account_summary(r);
         if (s) push_key(c.summaries_, s->req_id, *s);
         return s.has_value();
       },
       [](Core& c, FieldReader& r, const TwsError& e) { fail_request(c.summaries_, r, 1, e); }},
      {in::kAccountSummaryEnd,
       [](Core& c, FieldReader& r) {
         auto req = decode_request_end(r);
         if (req) finish_key(c.summaries_, *req, true);
         return req.has_value();
       },
       nullptr},
      {in::kContractData,
       [](Core& c, FieldReader& r) {
         int32_t req = 0;
         auto d = decode_contract_data(r, req);
         if (d) push_key(c.details_, req, *d);
         return d.has_value();
       },
       [](Core& c, FieldReader& r, const TwsError& e) { fail_request(c.details_, r, 0, e); }},
      {in::kContractDataEnd,
       [](Core& c, FieldReader& r) {
         auto req = decode_request_end(r);
         if (req) finish_key(c.details_, *req, true);
         return req.has_value();
       },
       nullptr},
      {in::kSymbolSamples,
       [](Core& c, FieldReader& r) {
         int32_t req = 0;
         auto list = decode_symbol_samples(r, req);
         if (!list) return false;
         push_key(c.symbols_, req, *list);
         finish_key(c.symbols_, req, true);
         return true;
       },
       [](Core& c, FieldReader& r, const TwsError& e) { fail_request(c.symbols_, r, 0, e); }},
      {in::kPnl,
       [](Core& c, FieldReader& r) {
         auto p = decode_pnl(r, c.server_version);
         if (p) push_key(c.pnls_, p->req_id, *p);
         return p.has_value();
       },
       [](Core& c, FieldReader& r, const TwsError& e) { fail_request(c.pnls_, r, 0, e); }},
  };
  for (const Dispatch& d : kTable) {
    if (d.message_id == message_id) return &d;
  }
  return nullptr;
}

void Core::dispatch(const std::string& payload) {
  // Finding the route takes the first fields only: the id and what a fail hook reads after it.
  FieldReader head(split_fields(payload, 4));
  const int id = head.int32();
  if (head.failed()) return;
  const Dispatch* route = dispatch_for(id);
  if (!route) return;  // messages no request of ours asks for
  // A message past the field cap is refused like one that cannot be decoded.
  const bool within_cap = count_fields(payload) <= kMaxMessageFields;
  std::lock_guard lock(mutex_);
  if (within_cap) {
    FieldReader r(split_fields(payload));
    r.skip();
    if (route->deliver(*this, r)) return;
  }
  if (route->fail) route->fail(*this, head, undecodable(id));
}

}  // namespace tellaro::ibkr::tws
