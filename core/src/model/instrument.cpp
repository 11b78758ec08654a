/*
 * Reads an instrument from a JSON value, from a reader or from a whole text. The three functions
 * pass the work to the generic record functions, which take keys, members and rules from the one
 * table here. The table has to stand before them, since a template specialization must be declared
 * before its first use.
 */
#include "model/instrument.hpp"

#include <array>

#include "json/record.hpp"

namespace tellaro::json {

template <>
struct RecordTable<Instrument> {
  static constexpr std::string_view expecting = "struct Instrument";
  // A number as id becomes text, whereas a number as symbol fails. The precision fields take
  // integers only, so 2.0 fails, while pipsSize or lotSize take any number. A single non-string
  // value inside additionalFields, such as {"a":1}, fails the field.
  static constexpr std::array fields = {
      field<&Instrument::id, rule::LenientText>("id"),
      field<&Instrument::symbol, rule::OptionalText>("symbol"),
      field<&Instrument::description, rule::OptionalText>("description"),
      field<&Instrument::type, rule::OptionalText>("type"),
      field<&Instrument::subtype, rule::OptionalText>("subtype"),
      field<&Instrument::currency, rule::OptionalText>("currency"),
      field<&Instrument::currencyPrecision, rule::OptionalI32>("currencyPrecision"),
      field<&Instrument::precision, rule::OptionalI32>("precision"),
      field<&Instrument::pipsSize, rule::OptionalF64>("pipsSize"),
      field<&Instrument::quantityIncrement, rule::OptionalF64>("quantityIncrement"),
      field<&Instrument::quantityPrecision, rule::OptionalI32>("quantityPrecision"),
      field<&Instrument::priceIncrement, rule::OptionalF64>("priceIncrement"),
      field<&Instrument::lotSize, rule::OptionalF64>("lotSize"),
      field<&Instrument::multiplier, rule::OptionalF64>("multiplier"),
      field<&Instrument::open, rule::OptionalBool>("open"),
      field<&Instrument::tradingHours, rule::OptionalText>("tradingHours"),
      field<&Instrument::additionalFields, rule::TextMap>("additionalFields"),
  };
  // Has to change together with the table; a struct member left out of the table would still
  // compile and stay none.
  static_assert(fields.size() == 17);
};

}  // namespace tellaro::json

namespace tellaro {

Result<Instrument, JsonError> instrument_from_json_value(nlohmann::json value) {
  return json::record_from_value<Instrument>(std::move(value));
}

Result<Instrument, JsonError> instrument_from_json_stream(json::Reader& reader) {
  return json::record_from_stream<Instrument>(reader);
}

Result<Instrument, JsonError> instrument_from_json_text(std::string_view text) {
  return json::record_from_text<Instrument>(text);
}

}  // namespace tellaro
