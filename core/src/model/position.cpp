/*
 * Reads positions and position keys from JSON through two field tables, which pair each key with a
 * member and the rule that reads it. The public functions only choose the entry point: a parsed
 * value, the reader's text, or a key that may be null. Position's table refers to PositionKey's
 * for its nested key, so the smaller table comes first.
 */
#include "model/position.hpp"

#include <array>

#include "json/record.hpp"

namespace tellaro::json {

template <>
struct RecordTable<PositionKey> {
  static constexpr std::string_view expecting = "struct PositionKey";
  static constexpr std::array fields = {
      field<&PositionKey::instrumentId, rule::LenientText>("instrumentId"),
      field<&PositionKey::positionCode, rule::OptionalText>("positionCode"),
  };
};

// Amounts use OptionalF64 here, not the LenientNumber that orders use, so the two models need not
// accept the same input for a `quantity`. takeProfit and stopLoss are kept as raw JSON, leaving
// their shape to whoever reads them.
template <>
struct RecordTable<Position> {
  static constexpr std::string_view expecting = "struct Position";
  static constexpr std::array fields = {
      field<&Position::uid, rule::OptionalText>("uid"),
      field<&Position::accountId, rule::OptionalText>("accountId"),
      field<&Position::positionKey, rule::OptionalRecord<PositionKey>>("positionKey"),
      field<&Position::quantity, rule::OptionalF64>("quantity"),
      field<&Position::cost, rule::OptionalF64>("cost"),
      field<&Position::costBasis, rule::OptionalF64>("costBasis"),
      field<&Position::openCost, rule::OptionalF64>("openCost"),
      field<&Position::marginRate, rule::OptionalF64>("marginRate"),
      field<&Position::time, rule::OptionalI64>("time"),
      field<&Position::modifiedTime, rule::OptionalI64>("modifiedTime"),
      field<&Position::userLogin, rule::OptionalText>("userLogin"),
      field<&Position::takeProfit, rule::AnyValue>("takeProfit"),
      field<&Position::stopLoss, rule::AnyValue>("stopLoss"),
      field<&Position::symbol, rule::OptionalText>("symbol"),
  };
  // Catches a lost or extra row at build time; a member added to Position needs its own row and a
  // new count.
  static_assert(fields.size() == 14);
};

}  // namespace tellaro::json

namespace tellaro {

// Shares its rule with the "positionKey" row, so a key read alone behaves like one inside a
// position.
Result<std::optional<PositionKey>, JsonError> position_key_from_json_value(nlohmann::json value) {
  return json::rule::OptionalRecord<PositionKey>::from_value(std::move(value));
}

Result<Position, JsonError> position_from_json_value(nlohmann::json value) {
  return json::record_from_value<Position>(std::move(value));
}

Result<Position, JsonError> position_from_json_stream(json::Reader& reader) {
  return json::record_from_stream<Position>(reader);
}

}  // namespace tellaro
