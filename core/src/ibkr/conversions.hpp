#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"
#include "model/account.hpp"
#include "model/order.hpp"

namespace tellaro::ibkr {

// An open order as a model order; `status` is the last order status known for its id.
Order order_from_ibkr_open_order(const tws::OpenOrder& open_order,
                                 const std::optional<tws::OrderStatus>& status);

// A TWS order status as the model's status text.
std::string ibkr_order_status_text(std::string_view status);

// The model account for one managed-account id; ids starting "DU" are paper accounts.
Account ibkr_account_from_id(const std::string& id);

// The display name of a TWS security-type code, such as "Stock" for STK.
std::string security_type_name(std::string_view sec_type);

// The one contract the adapter sends: a stock routed to SMART in USD.
tws::Contract ibkr_stock_contract(const std::string& symbol);

}  // namespace tellaro::ibkr
