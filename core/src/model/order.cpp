/*
 * Maps orders and their legs between JSON and the model structs, with a separate path for each
 * direction. Reading is driven by the RecordTable specializations: the order_* functions name a
 * rule such as List<Record<Order>>, and the table supplies the key, member and rule for each
 * field. Writing does not use the tables: write_order_pretty_json lists its keys by hand and
 * passes each value to write_field, which picks the JSON form from the member's type. A key that
 * is renamed or added therefore has to be changed on both sides.
 */
#include "model/order.hpp"

#include <array>
#include <type_traits>

#include "json/record.hpp"
#include "model/order_json.hpp"

namespace tellaro::json {

// This table stands before the one for Order because that one names Record<OrderLeg>, and an
// explicit specialization must be declared before its first use. The numbers of a leg all go
// through LenientNumber, so price and quantity follow one rule.
template <>
struct RecordTable<OrderLeg> {
  static constexpr std::string_view expecting = "struct OrderLeg";
  static constexpr std::array fields = {
      field<&OrderLeg::instrument, rule::OptionalText>("instrument"),
      field<&OrderLeg::positionEffect, rule::OptionalText>("positionEffect"),
      field<&OrderLeg::price, rule::LenientNumber>("price"),
      field<&OrderLeg::legRatio, rule::LenientNumber>("legRatio"),
      field<&OrderLeg::quantity, rule::LenientNumber>("quantity"),
      field<&OrderLeg::filledQuantity, rule::LenientNumber>("filledQuantity"),
      field<&OrderLeg::remainingQuantity, rule::LenientNumber>("remainingQuantity"),
      field<&OrderLeg::averagePrice, rule::LenientNumber>("averagePrice"),
  };
};

// The rule in each row decides which JSON the key accepts, so it is part of the input format.
// orderId and orderChainId use LenientText while the other text fields use OptionalText, and the
// amounts use LenientNumber while counts, versions and millisecond-style integers such as
// createdTime use OptionalI64.
template <>
struct RecordTable<Order> {
  static constexpr std::string_view expecting = "struct Order";
  static constexpr std::array fields = {
      field<&Order::account, rule::OptionalText>("account"),
      field<&Order::orderId, rule::LenientText>("orderId"),
      field<&Order::orderCode, rule::OptionalText>("orderCode"),
      field<&Order::version, rule::OptionalI64>("version"),
      field<&Order::clientOrderId, rule::OptionalText>("clientOrderId"),
      field<&Order::actionCode, rule::OptionalText>("actionCode"),
      field<&Order::legCount, rule::OptionalI64>("legCount"),
      field<&Order::type, rule::OptionalText>("type"),
      field<&Order::instrument, rule::OptionalText>("instrument"),
      field<&Order::status, rule::OptionalText>("status"),
      field<&Order::finalStatus, rule::OptionalBool>("finalStatus"),
      field<&Order::side, rule::OptionalText>("side"),
      field<&Order::tif, rule::OptionalText>("tif"),
      field<&Order::legs, rule::OptionalList<rule::Record<OrderLeg>>>("legs"),
      field<&Order::issueTime, rule::OptionalText>("issueTime"),
      field<&Order::transactionTime, rule::OptionalText>("transactionTime"),
      field<&Order::orderChainId, rule::LenientText>("orderChainId"),
      field<&Order::quantity, rule::LenientNumber>("quantity"),
      field<&Order::limitPrice, rule::LenientNumber>("limitPrice"),
      field<&Order::averagePrice, rule::LenientNumber>("averagePrice"),
      field<&Order::filledQuantity, rule::LenientNumber>("filledQuantity"),
      field<&Order::remainingQuantity, rule::LenientNumber>("remainingQuantity"),
      field<&Order::rejectReason, rule::OptionalText>("rejectReason"),
      field<&Order::timeInForce, rule::OptionalText>("timeInForce"),
      field<&Order::instruments, rule::AnyValue>("instruments"),
      field<&Order::createdTime, rule::OptionalI64>("createdTime"),
      field<&Order::modifiedTime, rule::OptionalI64>("modifiedTime"),
      field<&Order::lastFillTime, rule::OptionalI64>("lastFillTime"),
  };
  // Counts rows, not members of Order: a row lost or added by accident stops the build, but a new
  // member without a row still compiles and would simply not be read.
  static_assert(fields.size() == 28);
};

}  // namespace tellaro::json

namespace tellaro {

// The array is taken by value and moved on, so a caller that still needs its JSON passes a copy.
Result<std::vector<Order>, JsonError> order_from_json_value(nlohmann::json array) {
  return json::rule::List<json::rule::Record<Order>>::from_value(std::move(array));
}

Result<std::vector<Order>, JsonError> order_from_json_stream(json::Reader& reader) {
  return json::rule::List<json::rule::Record<Order>>::from_stream(reader);
}

// Orders handed to `each` before a failure are not taken back: if the third element is bad, the
// call fails although `each` has already seen two. The reference is not const, so `each` may
// change an order in place.
Result<std::vector<Order>, JsonError> order_from_json_stream_each(
    json::Reader& reader, const std::function<void(Order&)>& each) {
  return json::rule::List<json::rule::Record<Order>>::from_stream_each(reader, each);
}

// Uses the same rule as the "legs" row of Order, so legs read on their own and legs read inside an
// order are accepted or refused alike.
Result<std::optional<std::vector<OrderLeg>>, JsonError> order_legs_from_json_value(
    nlohmann::json value) {
  return json::rule::OptionalList<json::rule::Record<OrderLeg>>::from_value(std::move(value));
}

namespace {

// Declared ahead because the two functions call each other: write_field writes a list of legs
// through write_leg, which writes its members through write_field. The recursion ends there, as a
// leg holds no legs.
void write_leg(json::PrettyWriter& w, const OrderLeg& leg);

// "key": the value, none as null.
template <class T>
void write_field(json::PrettyWriter& w, std::string_view key, const std::optional<T>& v) {
  // The key goes out before the value is looked at, which is why an absent member still appears: a
  // `side` of none becomes "side": null.
  w.key(key);
  if (!v) {
    w.null();
  } else if constexpr (std::is_same_v<T, std::string>) {
    w.string(*v);
  } else if constexpr (std::is_same_v<T, double>) {
    w.number(*v);  // not finite: null
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    w.integer(*v);
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(*v);
  } else {
    // The condition depends on T, so it is checked only for a type that no branch above took.
    // Passing a member of a new type, such as the raw JSON of `instruments`, stops the build here
    // instead of writing something wrong.
    static_assert(std::is_same_v<T, std::vector<OrderLeg>>);
    w.begin_array();
    // An empty list writes an array with no elements, which stays distinct from null for no list
    // at all.
    for (const OrderLeg& leg : *v) write_leg(w, leg);
    w.end_array();
  }
}

void write_leg(json::PrettyWriter& w, const OrderLeg& leg) {
  w.begin_object();
  write_field(w, "instrument", leg.instrument);
  write_field(w, "positionEffect", leg.positionEffect);
  write_field(w, "price", leg.price);
  write_field(w, "legRatio", leg.legRatio);
  write_field(w, "quantity", leg.quantity);
  write_field(w, "filledQuantity", leg.filledQuantity);
  write_field(w, "remainingQuantity", leg.remainingQuantity);
  write_field(w, "averagePrice", leg.averagePrice);
  w.end_object();
}

}  // namespace

// The calls set the order of the keys in the text, so moving one changes the output. No count
// check guards this list, unlike the table above.
void write_order_pretty_json(json::PrettyWriter& w, const Order& o) {
  w.begin_object();
  write_field(w, "account", o.account);
  write_field(w, "orderId", o.orderId);
  write_field(w, "orderCode", o.orderCode);
  write_field(w, "version", o.version);
  write_field(w, "clientOrderId", o.clientOrderId);
  write_field(w, "actionCode", o.actionCode);
  write_field(w, "legCount", o.legCount);
  write_field(w, "type", o.type);
  write_field(w, "instrument", o.instrument);
  write_field(w, "status", o.status);
  write_field(w, "finalStatus", o.finalStatus);
  write_field(w, "side", o.side);
  write_field(w, "tif", o.tif);
  write_field(w, "legs", o.legs);
  write_field(w, "issueTime", o.issueTime);
  write_field(w, "transactionTime", o.transactionTime);
  write_field(w, "orderChainId", o.orderChainId);
  write_field(w, "quantity", o.quantity);
  write_field(w, "limitPrice", o.limitPrice);
  write_field(w, "averagePrice", o.averagePrice);
  write_field(w, "filledQuantity", o.filledQuantity);
  write_field(w, "remainingQuantity", o.remainingQuantity);
  write_field(w, "rejectReason", o.rejectReason);
  write_field(w, "timeInForce", o.timeInForce);
  w.end_object();
}

// The writer lives only for this call and works directly on `out`, so text already there stays in
// front of the order.
void write_order_pretty_json(std::string& out, const Order& order, int depth) {
  json::PrettyWriter writer(out, depth);
  write_order_pretty_json(writer, order);
}

}  // namespace tellaro
