/*
 * Joins the two kinds of pushed order message into full orders. Open-order messages carry the
 * order and status messages its progress, and they may arrive in either order, so the latest of
 * each is kept by OrderKey. A message that completes or changes a known pair is sent on at once
 * under the account active at that moment.
 */
#include "ibkr/order_pump.hpp"

#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>

#include "ibkr/conversions.hpp"
#include "ibkr/order_key.hpp"

namespace tellaro::ibkr {

void pump_ibkr_order_updates(tws::Stream<tws::OrderEvent> subscription,
                             std::shared_ptr<IbkrBroker> broker, const UpdateSender& sender,
                             std::shared_ptr<std::atomic<bool>> shutdown, const Timings& timings) {
  // By the order each message is about: two API clients may each have an order 5.
  std::unordered_map<OrderKey, tws::OpenOrder, OrderKeyHash> open_orders_by_id;
  std::unordered_map<OrderKey, tws::OrderStatus, OrderKeyHash> statuses_by_id;
  while (!shutdown->load()) {
    std::optional<tws::OrderEvent> event = subscription.poll();
    if (!event) {
      // poll() does not wait, so this pause keeps the loop from spinning; it also bounds how late
      // the shutdown flag is noticed.
      std::this_thread::sleep_for(timings.order_poll_idle);
      continue;
    }
    std::string account = broker->active_account();
    std::optional<Order> order;
    if (auto* status = std::get_if<tws::OrderStatus>(&*event)) {
      const OrderKey id = order_key(*status);
      // Kept even when no open order is known yet; the open-order branch picks it up later. The
      // key is taken first because the message is moved from here.
      statuses_by_id.insert_or_assign(id, std::move(*status));
      if (auto found = open_orders_by_id.find(id); found != open_orders_by_id.end()) {
        order = order_from_ibkr_open_order(found->second, statuses_by_id.at(id));
      }
    } else if (auto* open = std::get_if<tws::OpenOrder>(&*event)) {
      const OrderKey id = order_key(*open);
      auto stored = open_orders_by_id.insert_or_assign(id, std::move(*open)).first;
      std::optional<tws::OrderStatus> status;
      if (auto found = statuses_by_id.find(id); found != statuses_by_id.end()) {
        status = found->second;
      }
      order = order_from_ibkr_open_order(stored->second, status);
    }
    // A status whose open order has not come yet has nothing to show.
    if (!order) continue;
    update::Orders orders{std::move(account), {}};
    orders.orders.push_back(std::move(*order));
    // send gives a value on failure, which ends the pump.
    if (sender.send(BrokerUpdate{std::move(orders)})) break;
  }
}

}  // namespace tellaro::ibkr
