#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tellaro::json {
class Reader;
}  // namespace tellaro::json

namespace tellaro {

struct PositionKey {
  std::optional<std::string> instrumentId;
  std::optional<std::string> positionCode;

  bool operator==(const PositionKey&) const = default;
};

// An open position.
struct Position {
  std::optional<std::string> uid;
  std::optional<std::string> accountId;
  std::optional<PositionKey> positionKey;
  std::optional<double> quantity;
  std::optional<double> cost;
  std::optional<double> costBasis;
  std::optional<double> openCost;
  std::optional<double> marginRate;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> modifiedTime;
  std::optional<std::string> userLogin;
  std::optional<nlohmann::json> takeProfit;
  std::optional<nlohmann::json> stopLoss;
  std::optional<std::string> symbol;

  bool operator==(const Position&) const = default;
};

// null gives none.
Result<std::optional<PositionKey>, JsonError> position_key_from_json_value(nlohmann::json value);
// An object or an array; anything else fails ("struct Position").
Result<Position, JsonError> position_from_json_value(nlohmann::json value);
// The same, straight from the text the reader stands at (json::record_from_stream's rules).
Result<Position, JsonError> position_from_json_stream(json::Reader& reader);

}  // namespace tellaro
