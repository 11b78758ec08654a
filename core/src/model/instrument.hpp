#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tellaro::json {
class Reader;
}  // namespace tellaro::json

namespace tellaro {

// The static description of a tradable symbol.
struct Instrument {
  std::optional<std::string> id;
  std::optional<std::string> symbol;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> subtype;
  std::optional<std::string> currency;
  std::optional<std::int32_t> currencyPrecision;
  std::optional<std::int32_t> precision;
  std::optional<double> pipsSize;
  std::optional<double> quantityIncrement;
  std::optional<std::int32_t> quantityPrecision;
  std::optional<double> priceIncrement;
  std::optional<double> lotSize;
  std::optional<double> multiplier;
  std::optional<bool> open;
  std::optional<std::string> tradingHours;
  std::optional<std::unordered_map<std::string, std::string>> additionalFields;

  bool operator==(const Instrument&) const = default;
};

// An object or an array; anything else fails ("struct Instrument").
Result<Instrument, JsonError> instrument_from_json_value(nlohmann::json value);
// The same, straight from the text the reader stands at (json::record_from_stream's rules).
Result<Instrument, JsonError> instrument_from_json_stream(json::Reader& reader);
// Reads one whole JSON text (a reply body) as an Instrument; a key met twice fails, and the
// failure names line and column.
Result<Instrument, JsonError> instrument_from_json_text(std::string_view text);

}  // namespace tellaro
