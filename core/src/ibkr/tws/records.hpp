#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "result.hpp"

namespace tellaro::ibkr::tws {

enum class TwsErrorKind {
  ConnectRefused,  // nothing took the connection at the address
  ConnectFailed,   // the address has no port, does not resolve, or cannot be reached
  Closed,          // TWS ended the connection, or it ended before an answer came
  Reset,           // the connection was reset
  TimedOut,        // a time limit passed before TWS answered
  Io,              // any other failure of the socket
  Protocol,        // TWS sent what this client cannot read, or speaks another server version
  ServerNotice,    // an error message of TWS; code says which
  Unsupported,     // the server version is too old for the request
  NotConnected,    // the connection had ended before the request was made
};

// A failure of the client: the connection, a refused request, or an error message from TWS.
// Code decides by kind (and code); text is what the trader reads.
struct TwsError {
  TwsErrorKind kind = TwsErrorKind::Io;
  std::string text;
  int32_t code = 0;  // the notice's code, for ServerNotice

  // The same failure told with other words.
  TwsError retold(std::string new_text) const { return TwsError{kind, std::move(new_text), code}; }
};

template <class T>
using TwsResult = tellaro::Result<T, TwsError>;

struct Contract {
  int32_t con_id = 0;
  std::string symbol;
  std::string sec_type;
  std::string last_trade_date_or_contract_month;
  std::optional<double> strike;
  std::string right;
  std::string multiplier;
  std::string exchange;
  std::string primary_exchange;
  std::string currency;
  std::string local_symbol;
  std::string trading_class;
  std::string description;
};

// The order fields this client sends and reads; every other field goes out at its default.
struct Order {
  int32_t order_id = 0;
  std::string action;
  double total_quantity = 0;
  std::string order_type;
  std::optional<double> lmt_price;
  std::optional<double> aux_price;
  std::string tif;
  std::string account;
  bool transmit = true;
  int32_t client_id = 0;
  int64_t perm_id = 0;
  int32_t parent_id = 0;
  bool outside_rth = false;
};

struct OrderState {
  std::string status;
  std::string warning_text;
};

struct OpenOrder {
  Contract contract;
  Order order;
  OrderState state;
};

struct OrderStatus {
  int32_t order_id = 0;
  std::string status;
  double filled = 0;
  double remaining = 0;
  double avg_fill_price = 0;
  int64_t perm_id = 0;
  int32_t parent_id = 0;
  double last_fill_price = 0;
  int32_t client_id = 0;
  std::string why_held;
  double mkt_cap_price = 0;
};

struct Execution {
  int32_t req_id = 0;
  int32_t order_id = 0;
  Contract contract;
  std::string exec_id;
  std::string time;
  std::string account;
  std::string exchange;
  std::string side;
  double shares = 0;
  double price = 0;
};

struct CommissionReport {
  std::string exec_id;
  double commission = 0;
  std::string currency;
  std::optional<double> realized_pnl;
};

// An error or information message (TWS message 4); id -1 when addressed to no request.
struct Notice {
  int32_t id = -1;
  int32_t code = 0;
  std::string message;
  std::string advanced_order_reject_json;
};

using OrderEvent = std::variant<OrderStatus, OpenOrder, Execution, CommissionReport, Notice>;

struct PositionRow {
  std::string account;
  Contract contract;
  double position = 0;
  double avg_cost = 0;
};

struct SummaryRow {
  int32_t req_id = 0;
  std::string account;
  std::string tag;
  std::string value;
  std::string currency;
};

struct PnlRecord {
  int32_t req_id = 0;
  double daily_pnl = 0;
  std::optional<double> unrealized_pnl;
  std::optional<double> realized_pnl;
};

struct ContractDescription {
  Contract contract;
  std::vector<std::string> derivative_sec_types;
};

struct ContractDetails {
  Contract contract;
  std::string market_name;
  double min_tick = 0;
  std::string order_types;
  std::string valid_exchanges;
  std::string long_name;
  std::string time_zone_id;
  // The trading-hours text split at each ";".
  std::vector<std::string> trading_hours;
  std::string liquid_hours;
};

}  // namespace tellaro::ibkr::tws
