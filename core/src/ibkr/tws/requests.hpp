/*
 * Builds the client's requests to TWS as text. Each request starts with a message id, some add a
 * version, and the fields follow in a fixed order. Core::send frames these payloads, but the
 * handshake already holds its own frame and must not pass through it.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ibkr/tws/records.hpp"

namespace tellaro::ibkr::tws {

// Outgoing message ids.
namespace out {
inline constexpr int kPlaceOrder = 3;
inline constexpr int kCancelOrder = 4;
inline constexpr int kReqContractData = 9;
inline constexpr int kReqAllOpenOrders = 16;
inline constexpr int kReqManagedAccts = 17;
// Ids are separate per direction: an outgoing 61 asks for positions, an incoming 61 is a position
// row.
inline constexpr int kReqPositions = 61;
inline constexpr int kReqAccountSummary = 62;
inline constexpr int kCancelAccountSummary = 63;
inline constexpr int kCancelPositions = 64;
inline constexpr int kStartApi = 71;
inline constexpr int kReqMatchingSymbols = 81;
inline constexpr int kReqPnl = 92;
inline constexpr int kCancelPnl = 93;
}  // namespace out

// "API\0" then the framed version range; sent before anything else.
std::string handshake_prefix(int min_version, int max_version);

// Payloads (unframed) of the client's messages.
std::string start_api(int32_t client_id);
std::string req_managed_accounts();
// Carries no request id, so the router matches answers to waiting readers by order.
std::string req_positions();
std::string cancel_positions();
std::string req_account_summary(int32_t req_id, std::string_view group, std::string_view tags);
std::string cancel_account_summary(int32_t req_id);
std::string req_all_open_orders();
std::string req_matching_symbols(int32_t req_id, std::string_view pattern);
std::string req_contract_details(int32_t req_id, const Contract& contract);
// Fields go by position, so unused ones are still written as empty, zero or false; an unset strike
// becomes 0.
std::string place_order(int32_t order_id, const Contract& contract, const Order& order);
std::string cancel_order(int32_t order_id, std::string_view manual_cancel_time);
std::string req_pnl(int32_t req_id, std::string_view account, std::string_view model_code);
std::string cancel_pnl(int32_t req_id);

}  // namespace tellaro::ibkr::tws
