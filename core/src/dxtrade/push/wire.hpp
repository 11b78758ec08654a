#pragma once

// Wire records that a decoded push message carries as read: fields named by the server's JSON
// keys, in declaration order. The records a decoder reads and drops at once live beside their
// decoder.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "json/failure.hpp"

namespace tellaro::dxtrade {

// A trading account as the DXtrade server describes it.
struct DxTradeAccount {
  nlohmann::json id;  // required; null counts as present
  std::optional<std::string> accountCode;
  std::optional<bool> paperMoney;
  std::optional<std::string> cashType;
  std::optional<std::vector<std::string>> tradeAssetTypes;
  std::optional<std::string> currency;

  bool operator==(const DxTradeAccount&) const = default;
};

// Object or array form; the array form must hold the id.
json::JsonResult<DxTradeAccount> dxtrade_account_from_json_value(nlohmann::json value);

// The body of ACCOUNTS.
struct AccountsBody {
  std::optional<DxTradeAccount> currentAccount;
  std::vector<DxTradeAccount> availableAccounts;

  bool operator==(const AccountsBody&) const = default;
};

struct LadderSymbolWire {
  std::string symbol;
  std::string modelFilter;

  bool operator==(const LadderSymbolWire&) const = default;
};

struct LadderExchangeWire {
  std::string exchangeCode;
  std::int64_t size = 0;

  bool operator==(const LadderExchangeWire&) const = default;
};

struct LadderLevelWire {
  double price = 0;
  std::int64_t size = 0;
  std::vector<LadderExchangeWire> marketMakerTOs;

  bool operator==(const LadderLevelWire&) const = default;
};

// One order book of a LADDER body.
struct LadderBookWire {
  LadderSymbolWire orderBookSymbol;
  std::vector<LadderLevelWire> bids;
  std::vector<LadderLevelWire> asks;

  bool operator==(const LadderBookWire&) const = default;
};

// One print.
struct TimeAndSaleEntryWire {
  std::int64_t time = 0;
  std::optional<std::string> exchangeCode;
  double price = 0;
  double size = 0;
  std::optional<std::string> type;

  bool operator==(const TimeAndSaleEntryWire&) const = default;
};

// The prints of one instrument in a TIME_AND_SALE body.
struct TimeAndSaleSymbolWire {
  std::string symbol;
  std::vector<TimeAndSaleEntryWire> list;

  bool operator==(const TimeAndSaleSymbolWire&) const = default;
};

}  // namespace tellaro::dxtrade
