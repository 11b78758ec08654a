// The record readers from reply text (instrument details, symbol suggestions, push envelopes),
// and the model readers from the dynamic value of the same text. A record read from text must
// read the same from the value, since the text reader only adds checks (repeated keys).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "dxtrade/push/envelope.hpp"
#include "dxtrade/push/suggest.hpp"
#include "dxtrade/push/wire.hpp"
#include "json/parse.hpp"
#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/order.hpp"
#include "model/position.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tellaro;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto instrument = instrument_from_json_text(text);
  (void)dxtrade::suggest_reply_from_text(text);
  (void)dxtrade::ws_envelope_from_text(text);

  auto value = json::parse_json(text);
  if (!value) {
    // The record reader only skips the values of keys it does not know, and skipping checks
    // syntax alone, so a number too large for a double may stand there.
    const bool out_of_range = value.error().message.rfind("number out of range", 0) == 0;
    if (instrument && !out_of_range) std::abort();
    return 0;
  }
  auto from_value = instrument_from_json_value(*value);
  if (instrument && (!from_value || *from_value != *instrument)) std::abort();

  (void)order_from_json_value(*value);
  (void)order_legs_from_json_value(*value);
  (void)position_from_json_value(*value);
  (void)position_key_from_json_value(*value);
  (void)account_metrics_from_json_value(*value);
  (void)dxtrade::dxtrade_account_from_json_value(*value);
  return 0;
}
