#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "error.hpp"
#include "result.hpp"

namespace tellaro::dxtrade {

// The caller's order, as the broker interface hands it over.
struct OrderTicket {
  std::string symbol;
  std::string side;
  std::string order_type;
  double quantity = 0;
  std::optional<double> limit_price;
  std::optional<double> stop_price;
  std::string time_in_force;
  std::optional<std::string> position_effect;
  std::optional<std::string> instrument_id;
};

// The compact order body (keys in byte order, one leg), or an Io error refusing a side other
// than "BUY"/"SELL", a quantity or price that is not finite, or a quantity too large for a
// 64-bit integer; a refused order is never sent.
Result<std::string> order_payload(const OrderTicket& ticket, const std::string& account_id,
                                  const std::optional<std::string>& default_stock_route,
                                  const std::string& request_id);

// The text as a signed 64-bit decimal: one optional '+' or '-', then digits only.
std::optional<std::int64_t> parse_instrument_id(const std::string& text);

}  // namespace tellaro::dxtrade
