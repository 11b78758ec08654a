#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "ibkr/tws/records.hpp"

namespace tellaro::ibkr {

// Which order a TWS message is about. An order id is unique only within the API client that
// placed the order, and is 0 (or below) for one placed in TWS itself until a client binds it;
// the permId then tells it apart.
struct OrderKey {
  bool by_perm_id = false;
  int32_t client_id = 0;
  int64_t id = 0;  // the order id, or the permId
  auto operator<=>(const OrderKey&) const = default;
};

inline OrderKey order_key(int32_t client_id, int32_t order_id, int64_t perm_id) {
  if (order_id <= 0) return OrderKey{true, 0, perm_id};
  return OrderKey{false, client_id, order_id};
}

inline OrderKey order_key(const tws::OpenOrder& open) {
  return order_key(open.order.client_id, open.order.order_id, open.order.perm_id);
}

inline OrderKey order_key(const tws::OrderStatus& status) {
  return order_key(status.client_id, status.order_id, status.perm_id);
}

struct OrderKeyHash {
  std::size_t operator()(const OrderKey& key) const {
    std::size_t seed = std::hash<int64_t>{}(key.id);
    seed ^= std::hash<int64_t>{}((int64_t{key.client_id} << 1) | (key.by_perm_id ? 1 : 0)) +
            0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
  }
};

}  // namespace tellaro::ibkr
