#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ibkr/tws/records.hpp"
#include "ibkr/tws/wire.hpp"

namespace tellaro::ibkr::tws {

// Incoming message ids.
namespace in {
inline constexpr int kOrderStatus = 3;
inline constexpr int kErrMsg = 4;
inline constexpr int kOpenOrder = 5;
inline constexpr int kNextValidId = 9;
inline constexpr int kContractData = 10;
inline constexpr int kExecutionData = 11;
inline constexpr int kManagedAccts = 15;
inline constexpr int kContractDataEnd = 52;
inline constexpr int kOpenOrderEnd = 53;
inline constexpr int kCommissionReport = 59;
inline constexpr int kPositionData = 61;
inline constexpr int kPositionEnd = 62;
inline constexpr int kAccountSummary = 63;
inline constexpr int kAccountSummaryEnd = 64;
inline constexpr int kSymbolSamples = 79;
inline constexpr int kPnl = 94;
}  // namespace in

// Each decoder reads the fields after the message id; none when a field fails to read.
std::optional<OrderStatus> decode_order_status(FieldReader& r);
std::optional<Notice> decode_notice(FieldReader& r);
// Codes 2100-2199 are warnings: they inform about a request without ending it.
inline bool is_warning(int32_t code) { return code >= 2100 && code < 2200; }
// "TWS error {code}: {message}", the message's control characters escaped.
TwsError notice_error(const Notice& n);
std::optional<OpenOrder> decode_open_order(FieldReader& r);
std::optional<int32_t> decode_next_valid_id(FieldReader& r);
std::optional<ContractDetails> decode_contract_data(FieldReader& r, int32_t& req_id);
std::optional<Execution> decode_execution(FieldReader& r);
std::optional<std::vector<std::string>> decode_managed_accounts(FieldReader& r);
std::optional<int32_t> decode_request_end(FieldReader& r);
std::optional<CommissionReport> decode_commission_report(FieldReader& r);
std::optional<PositionRow> decode_position(FieldReader& r);
std::optional<SummaryRow> decode_account_summary(FieldReader& r);
std::optional<std::vector<ContractDescription>> decode_symbol_samples(FieldReader& r,
                                                                      int32_t& req_id);
std::optional<PnlRecord> decode_pnl(FieldReader& r, int server_version);

// The contract block of open orders, positions and executions: id, symbol, type, expiry,
// strike, right, multiplier, exchange, currency, local symbol, trading class.
void read_contract(FieldReader& r, Contract& c);

// The accounts text split at every comma; empty pieces stay.
std::vector<std::string> split_accounts(const std::string& text);

// Since server version 153, TWS writes the non-ASCII characters of notice texts and contract
// long names as \uXXXX escapes of UTF-16 code units. This gives the text in UTF-8; an escape
// that names no character (bad hex digits, a lone surrogate) stays as it is.
std::string decode_unicode_escapes(std::string_view text);

}  // namespace tellaro::ibkr::tws
