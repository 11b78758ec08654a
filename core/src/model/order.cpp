#include "model/order.hpp"

#include <array>

#include "json/record.hpp"
#include "model/order_json.hpp"

namespace tellaro::json {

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
  static_assert(fields.size() == 28);
};

}  // namespace tellaro::json

namespace tellaro {

Result<std::vector<Order>, JsonError> order_from_json_value(nlohmann::json array) {
  return json::rule::List<json::rule::Record<Order>>::from_value(std::move(array));
}

Result<std::vector<Order>, JsonError> order_from_json_stream(json::Reader& reader) {
  return json::rule::List<json::rule::Record<Order>>::from_stream(reader);
}

Result<std::optional<std::vector<OrderLeg>>, JsonError> order_legs_from_json_value(
    nlohmann::json value) {
  return json::rule::OptionalList<json::rule::Record<OrderLeg>>::from_value(std::move(value));
}

namespace {

void write_text(json::PrettyWriter& w, std::string_view key, const std::optional<std::string>& v) {
  w.key(key);
  if (v) {
    w.string(*v);
  } else {
    w.null();
  }
}

void write_number(json::PrettyWriter& w, std::string_view key, const std::optional<double>& v) {
  w.key(key);
  if (v) {
    w.number(*v);  // not finite: null
  } else {
    w.null();
  }
}

void write_integer(json::PrettyWriter& w, std::string_view key,
                   const std::optional<std::int64_t>& v) {
  w.key(key);
  if (v) {
    w.integer(*v);
  } else {
    w.null();
  }
}

void write_leg(json::PrettyWriter& w, const OrderLeg& leg) {
  w.begin_object();
  write_text(w, "instrument", leg.instrument);
  write_text(w, "positionEffect", leg.positionEffect);
  write_number(w, "price", leg.price);
  write_number(w, "legRatio", leg.legRatio);
  write_number(w, "quantity", leg.quantity);
  write_number(w, "filledQuantity", leg.filledQuantity);
  write_number(w, "remainingQuantity", leg.remainingQuantity);
  write_number(w, "averagePrice", leg.averagePrice);
  w.end_object();
}

}  // namespace

void write_order_pretty_json(json::PrettyWriter& w, const Order& o) {
  w.begin_object();
  write_text(w, "account", o.account);
  write_text(w, "orderId", o.orderId);
  write_text(w, "orderCode", o.orderCode);
  write_integer(w, "version", o.version);
  write_text(w, "clientOrderId", o.clientOrderId);
  write_text(w, "actionCode", o.actionCode);
  write_integer(w, "legCount", o.legCount);
  write_text(w, "type", o.type);
  write_text(w, "instrument", o.instrument);
  write_text(w, "status", o.status);
  w.key("finalStatus");
  if (o.finalStatus) {
    w.boolean(*o.finalStatus);
  } else {
    w.null();
  }
  write_text(w, "side", o.side);
  write_text(w, "tif", o.tif);
  w.key("legs");
  if (o.legs) {
    w.begin_array();
    for (const OrderLeg& leg : *o.legs) write_leg(w, leg);
    w.end_array();
  } else {
    w.null();
  }
  write_text(w, "issueTime", o.issueTime);
  write_text(w, "transactionTime", o.transactionTime);
  write_text(w, "orderChainId", o.orderChainId);
  write_number(w, "quantity", o.quantity);
  write_number(w, "limitPrice", o.limitPrice);
  write_number(w, "averagePrice", o.averagePrice);
  write_number(w, "filledQuantity", o.filledQuantity);
  write_number(w, "remainingQuantity", o.remainingQuantity);
  write_text(w, "rejectReason", o.rejectReason);
  write_text(w, "timeInForce", o.timeInForce);
  w.end_object();
}

void write_order_pretty_json(std::string& out, const Order& order, int depth) {
  json::PrettyWriter writer(out, depth);
  write_order_pretty_json(writer, order);
}

}  // namespace tellaro
