/*
 * Turns plain values into the field lists of gateway replies, the message's type number first. The
 * structs hold what a test may want to vary, with decimals kept as the text to send, and the
 * builders fill in the other fields with fixed values. Nothing is sent from here: handlers return
 * these lists and encode_message puts them on the wire. A field's meaning lies in its position, so
 * adding or dropping one shifts all that follow.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim_wire.hpp"

// Server messages as TWS at server version 176 lays them out.
namespace tellaro::sim::msg {

// The protocol's "no value" double, as TWS prints it.
inline const std::string kUnset = "1.7976931348623157E308";

// `symbol` is also sent as the local symbol and trading class. `primary_exchange` reaches only
// contract data and symbol samples, `description` only the samples.
struct SimContract {
  int32_t con_id = 0;
  std::string symbol;
  std::string sec_type = "STK";
  std::string exchange = "SMART";
  std::string primary_exchange = "NASDAQ";
  std::string currency = "USD";
  std::string multiplier;
  std::string description;
};

struct SimOpenOrder {
  int32_t order_id = 0;
  SimContract contract;
  std::string action = "BUY";
  std::string quantity = "1";
  std::string order_type = "LMT";
  std::string lmt_price = kUnset;  // the text as sent
  std::string tif = "DAY";
  std::string account;
  std::string status = "Submitted";
  int32_t client_id = 0;
  int64_t perm_id = 12345;
};

struct SimOrderStatus {
  int32_t order_id = 0;
  std::string status = "Submitted";
  std::string filled = "0";
  std::string remaining = "0";
  std::string avg_fill_price = "0";
  int32_t client_id = 0;
  int64_t perm_id = 12345;
};

struct SimContractDetails {
  SimContract contract;
  std::string min_tick = "0.01";
  std::string long_name;
  std::string trading_hours;
};

Fields managed_accounts(const std::string& accounts);
Fields next_valid_id(int32_t id);
// `id` names the request concerned, or is -1 when there is none, as for a refused client id.
Fields error(int32_t id, int32_t code, const std::string& text);
Fields order_status(const SimOrderStatus& s);
Fields open_order(const SimOpenOrder& o);
Fields open_order_end();
// `exec_id` ties a fill to its commission_report.
Fields execution(int32_t req_id, int32_t order_id, const SimContract& c, const std::string& exec_id,
                 const std::string& side, const std::string& shares, const std::string& price);
Fields commission_report(const std::string& exec_id, const std::string& commission);
Fields position(const std::string& account, const SimContract& c, const std::string& position,
                const std::string& avg_cost);
Fields position_end();
Fields account_summary(const std::string& req_id, const std::string& account,
                       const std::string& tag, const std::string& value,
                       const std::string& currency);
Fields account_summary_end(const std::string& req_id);
Fields contract_data(const std::string& req_id, const SimContractDetails& d);
Fields contract_data_end(const std::string& req_id);
// The list's size goes ahead of its entries, so an empty list is a complete answer and needs no
// end message.
Fields symbol_samples(const std::string& req_id, const std::vector<SimContract>& list);
Fields pnl(const std::string& req_id, const std::string& daily, const std::string& unrealized,
           const std::string& realized);

}  // namespace tellaro::sim::msg
