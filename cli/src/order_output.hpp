#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "model/order.hpp"

// The three forms of an order-history listing.
namespace tellaro::cli {

// transactionTime when present (even empty), else issueTime, else the empty text.
std::string_view order_time_key(const Order& order);
// Stable, ascending by order_time_key compared as bytes.
void sort_by_order_time(std::vector<Order>& orders);

// Each returns whole lines, the last one ending with a line break.
std::string orders_table(const std::vector<Order>& orders);
std::string orders_csv(const std::vector<Order>& orders);
std::string orders_json(const std::vector<Order>& orders);

// A CSV field: quoted, with doubled quotation marks, when it holds a comma, a quotation mark,
// CR or LF; otherwise unchanged.
std::string csv_field(std::string_view text);

}  // namespace tellaro::cli
