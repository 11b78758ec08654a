#include "dxtrade/push/envelope.hpp"

#include <array>

#include "json/record.hpp"

namespace tellaro::json {

template <>
struct RecordTable<dxtrade::WsEnvelope> {
  static constexpr std::string_view expecting = "struct WsEnvelope";
  static constexpr std::array fields = {
      field<&dxtrade::WsEnvelope::type, rule::Text>("type"),
      field<&dxtrade::WsEnvelope::accountId, rule::Json>("accountId"),
      field<&dxtrade::WsEnvelope::body, rule::Json>("body"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade {

json::JsonResult<WsEnvelope> ws_envelope_from_text(std::string_view text) {
  return json::record_from_text<WsEnvelope>(text);
}

}  // namespace tellaro::dxtrade
