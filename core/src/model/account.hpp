/*
 * Holds one account's identity and settings as plain data; every field but the id may be none,
 * meaning not given.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tellaro {

// One trading account.
struct Account {
  std::string id;
  std::optional<std::string> account_code;
  std::optional<bool> paper_money;
  std::optional<std::string> cash_type;
  std::optional<std::vector<std::string>> trade_asset_types;
  std::optional<std::string> currency;

  bool operator==(const Account&) const = default;
};

}  // namespace tellaro
