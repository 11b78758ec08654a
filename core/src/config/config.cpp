/*
 * Converts broker kinds to and from their texts and supplies the built-in hotkeys.
 */
#include "config/config.hpp"

namespace tellaro::config {

std::optional<BrokerType> parse_broker_type(std::string_view text) {
  if (text == "dxtrade") return BrokerType::Dxtrade;
  if (text == "ibkr") return BrokerType::Ibkr;
  return std::nullopt;
}

// Must stay the inverse of parse_broker_type(), or a written configuration would not read back.
std::string_view broker_type_text(BrokerType type) {
  return type == BrokerType::Ibkr ? "ibkr" : "dxtrade";
}

std::string_view broker_type_display_name(BrokerType type) {
  return type == BrokerType::Ibkr ? "Ibkr" : "Dxtrade";
}

// The close actions carry no quantity, and just the limit sells carry a price offset.
std::vector<HotkeyBinding> default_hotkeys() {
  return {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
}

}  // namespace tellaro::config
