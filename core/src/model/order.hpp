#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tellaro::json {
class Reader;
}  // namespace tellaro::json

namespace tellaro {

// One leg of an order.
struct OrderLeg {
  std::optional<std::string> instrument;
  std::optional<std::string> positionEffect;
  std::optional<double> price;
  std::optional<double> legRatio;
  std::optional<double> quantity;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  std::optional<double> averagePrice;

  bool operator==(const OrderLeg&) const = default;
};

// One working or historical order, shaped like the DXtrade server's JSON for both brokers.
struct Order {
  std::optional<std::string> account;
  std::optional<std::string> orderId;
  std::optional<std::string> orderCode;
  std::optional<std::int64_t> version;
  std::optional<std::string> clientOrderId;
  std::optional<std::string> actionCode;
  std::optional<std::int64_t> legCount;
  std::optional<std::string> type;
  std::optional<std::string> instrument;
  std::optional<std::string> status;
  std::optional<bool> finalStatus;
  std::optional<std::string> side;
  std::optional<std::string> tif;
  std::optional<std::vector<OrderLeg>> legs;
  std::optional<std::string> issueTime;
  std::optional<std::string> transactionTime;
  std::optional<std::string> orderChainId;
  std::optional<double> quantity;
  std::optional<double> limitPrice;
  std::optional<double> averagePrice;
  std::optional<double> filledQuantity;
  std::optional<double> remainingQuantity;
  std::optional<std::string> rejectReason;
  std::optional<std::string> timeInForce;
  std::optional<nlohmann::json> instruments;
  std::optional<std::int64_t> createdTime;
  std::optional<std::int64_t> modifiedTime;
  std::optional<std::int64_t> lastFillTime;

  bool operator==(const Order&) const = default;
};

// Reads every element of a JSON array into an Order; the first failure fails the whole list.
Result<std::vector<Order>, JsonError> order_from_json_value(nlohmann::json array);
// The same, straight from the text the reader stands at (json::record_from_stream's rules).
Result<std::vector<Order>, JsonError> order_from_json_stream(json::Reader& reader);
// The same, handing each order to each(order) as soon as it is read, while it is at hand.
Result<std::vector<Order>, JsonError> order_from_json_stream_each(
    json::Reader& reader, const std::function<void(Order&)>& each);

// null gives none; an array gives its legs; anything else fails ("a sequence").
Result<std::optional<std::vector<OrderLeg>>, JsonError> order_legs_from_json_value(
    nlohmann::json value);

}  // namespace tellaro
