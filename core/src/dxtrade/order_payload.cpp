/*
 * Turns an order ticket into the JSON text that both the pre-check and the order request send. The
 * ticket is checked first, and nothing is built if a check fails; the number conversion further
 * down relies on that order. The functions keep no state and do no I/O, so the same input gives
 * the same text.
 */
#include "dxtrade/order_payload.hpp"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "debug_format.hpp"
#include "json/writer.hpp"
#include "text/decimal.hpp"

namespace tellaro::dxtrade {

namespace {

// 2^63: the first magnitude a signed 64-bit integer cannot hold.
constexpr double kIntegerLimit = 9223372036854775808.0;

BrokerError refused(std::string why) {
  return BrokerError::io(IoError{IoKind::InvalidData, "Order refused: " + std::move(why)});
}

std::optional<BrokerError> check_ticket(const OrderTicket& t) {
  if (t.side != "BUY" && t.side != "SELL") {
    return refused("side must be \"BUY\" or \"SELL\", not " + debug_format::quoted(t.side));
  }
  // This also catches NaN, which the range test below would let through because comparisons with
  // NaN are false.
  if (!std::isfinite(t.quantity)) return refused("quantity must be a finite number");
  // Keeps the cast in quantity_value in range, as converting an out-of-range double to an integer
  // is undefined. The bound is symmetric, so -2^63 is refused too.
  if (std::fabs(t.quantity) >= kIntegerLimit) return refused("quantity is too large to send");
  if (t.limit_price && !std::isfinite(*t.limit_price)) {
    return refused("limit price must be a finite number");
  }
  if (t.stop_price && !std::isfinite(*t.stop_price)) {
    return refused("stop price must be a finite number");
  }
  return std::nullopt;
}

// A non-zero whole quantity goes out as an integer, anything else as a double (0.0, -0.0, 2.5).
nlohmann::json quantity_value(const OrderTicket& t) {
  // The sign comes from the side alone and the ticket's own sign is dropped: SELL 3 and SELL -3
  // both give -3, and BUY -5 gives 5.
  const double magnitude = std::fabs(t.quantity);
  const double signed_quantity = t.side == "SELL" ? -magnitude : magnitude;
  if (t.quantity != 0 && std::floor(signed_quantity) == signed_quantity) {
    return static_cast<std::int64_t>(signed_quantity);
  }
  return signed_quantity;
}

// The position effect falls back to "OPENING" when the ticket has none.
nlohmann::json leg_object(const OrderTicket& t) {
  nlohmann::json leg = nlohmann::json::object();
  if (t.instrument_id) {
    // An id that is not a signed 64-bit decimal is left out without an error, and the leg is then
    // identified by its symbol alone.
    if (auto id = parse_instrument_id(*t.instrument_id)) leg["instrumentId"] = *id;
  }
  leg["positionEffect"] = t.position_effect.value_or("OPENING");
  leg["ratioQuantity"] = 1;
  leg["symbol"] = t.symbol;
  return leg;
}

}  // namespace

std::optional<std::int64_t> parse_instrument_id(const std::string& text) {
  return text::parse_signed_decimal<std::int64_t>(text);
}

Result<std::string> order_payload(const OrderTicket& t, const std::string& account_id,
                                  const std::optional<std::string>& default_stock_route,
                                  const std::string& request_id) {
  if (auto refusal = check_ticket(t)) return std::move(*refusal);

  nlohmann::json order = nlohmann::json::object();
  order["accountId"] = account_id;
  // Without a default route the key is absent rather than null.
  if (default_stock_route) {
    order["additionalParameters"] = nlohmann::json{{"DXBRO_ROUTING", *default_stock_route}};
  }
  order["legs"] = nlohmann::json::array({leg_object(t)});
  // The order type decides whether a price is sent: a limit price given with a MARKET order is
  // dropped. STOP_LIMIT is the one type that can carry both prices.
  if (t.limit_price && (t.order_type == "LIMIT" || t.order_type == "STOP_LIMIT")) {
    order["limitPrice"] = *t.limit_price;
  }
  order["orderSide"] = t.side;
  order["orderType"] = t.order_type;
  order["quantity"] = quantity_value(t);
  order["requestId"] = request_id;
  if (t.stop_price && (t.order_type == "STOP_MARKET" || t.order_type == "STOP_LIMIT")) {
    order["stopPrice"] = *t.stop_price;
  }
  order["timeInForce"] = t.time_in_force;
  return json::json_value_compact_text(order);
}

}  // namespace tellaro::dxtrade
