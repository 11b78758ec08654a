#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tellaro::json {
class Reader;
}  // namespace tellaro::json

namespace tellaro {

// An account's money figures.
struct AccountMetrics {
  std::optional<double> availableFunds;
  std::optional<double> openPl;
  std::optional<double> equity;
  std::optional<double> initialMargin;
  std::optional<double> maintenanceMargin;
  std::optional<double> netLiquidation;
  std::optional<double> cashWithoutLoan;
  std::optional<double> stockBuyingPower;
  std::optional<double> settledFunds;
  std::optional<double> dayClosedPl;
  std::optional<double> dayNetPl;
  std::optional<double> dayOpenPl;

  bool operator==(const AccountMetrics&) const = default;
};

// null gives none.
Result<std::optional<AccountMetrics>, JsonError> account_metrics_from_json_value(
    nlohmann::json value);
// The same, straight from the text the reader stands at (json::record_from_stream's rules).
Result<std::optional<AccountMetrics>, JsonError> account_metrics_from_json_stream(
    json::Reader& reader);

}  // namespace tellaro
