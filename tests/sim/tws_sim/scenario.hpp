// Scenario files for the tws-sim executable. A scenario is one JSON object, every key optional:
//   "server_version" (number), "accounts" (the managed-accounts reply text), "next_valid_id",
//   "listen": false          bind the port but refuse every connect
//   "listen": "no_answer"    listen with a full backlog: a connect gets no answer at all
//   "handshake": "close" | "silent" | "huge_frame"   instead of the server version reply
//   "handshake_trickle_ms": N  send the server version reply one byte every N ms
//   "unsolicited_accounts": false  leave out the accounts message sent unasked after startApi
//   "unanswered": [message id or a "cut" request name, or "accounts"]  never answer these
//   "refuse_client_id": true  answer startApi with error 326 and close
//   "positions": [{"account", "position", "avg_cost", contract keys}]
//   "summary": [{"account", "tag", "value", "currency"}]
//   "open_orders": [{"open_order": {"order_id", "client_id", "perm_id", "action", "quantity",
//                    "order_type", "lmt_price", "tif", "account", "status", contract keys}}
//                   | {"order_status": {"order_id", "client_id", "perm_id", "status", "filled",
//                                       "remaining", "avg_fill_price"}}]
//                  (in this order, then the end; client id 0 and perm id 12345 unless given)
//   "contract_details": {SYMBOL: [{"min_tick", "long_name", "trading_hours", contract keys}]
//                                | {"error": {"code", "text"}} | "unanswered"}
//                       (unknown symbols: none found)
//   "symbol_samples": {QUERY: [{contract keys}] | {"error": {"code", "text"}} | "unanswered"}
//                     (else empty)
//   "pnl": {"daily", "unrealized", "realized"}   one record per P&L request
//   "cut": {"request": message id or "positions" | "summary" | "open_orders" | "symbols" |
//           "contract_details", "after": messages sent first, "fault": "reset" | "silent" |
//           "huge_frame" | "unended" (the rest of that answer never comes; the connection
//           goes on)}
// Contract keys: "con_id", "symbol", "sec_type", "exchange", "primary_exchange", "currency",
// "multiplier", "description". Decimal values may be given as text (sent as written) or numbers.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "tws_sim.hpp"

namespace tellaro::sim {

struct TwsScenario {
  TwsSimOptions options;
  std::vector<std::pair<int, TwsSim::Handler>> handlers;
};

// Reads and parses a scenario file; throws std::runtime_error naming the problem.
nlohmann::ordered_json read_tws_scenario_file(const std::string& path);
// Throws std::runtime_error on an unknown key or a value of the wrong kind.
TwsScenario tws_scenario(const nlohmann::ordered_json& scenario);

}  // namespace tellaro::sim
