#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tellaro::config {

enum class BrokerType { Dxtrade, Ibkr };

// "dxtrade" / "ibkr", exactly; anything else (other letter case included) is none.
std::optional<BrokerType> parse_broker_type(std::string_view text);
// The form written to config.toml: "dxtrade" or "ibkr".
std::string_view broker_type_text(BrokerType type);
// The form shown to the user: "Dxtrade" or "Ibkr".
std::string_view broker_type_display_name(BrokerType type);

struct BrokerConfig {
  BrokerType broker_type = BrokerType::Dxtrade;
  std::string base_url;
  std::optional<std::string> gateway_address;  // host:port of the TWS / IB Gateway socket API
  std::optional<std::int32_t> client_id;
  std::optional<std::string> username;
  std::optional<std::string> password;
  // Never read from or written to the file.
  std::optional<std::string> runtime_username;
  std::optional<std::string> runtime_password;

  bool operator==(const BrokerConfig&) const = default;
};

struct AccountConfig {
  std::optional<std::string> id;
  bool allow_live = false;

  bool operator==(const AccountConfig&) const = default;
};

struct TuiConfig {
  std::uint64_t refresh_ms = 100;
  std::optional<std::string> debug_log;

  bool operator==(const TuiConfig&) const = default;
};

struct HotkeyBinding {
  std::string key;
  std::string action;
  std::optional<double> quantity;
  std::optional<double> price_offset;

  bool operator==(const HotkeyBinding&) const = default;
};

struct Config {
  BrokerConfig broker;
  AccountConfig account;
  TuiConfig tui;
  std::vector<HotkeyBinding> hotkeys;
  std::optional<std::string> theme;

  bool operator==(const Config&) const = default;
};

// The bindings used when the file has no `hotkeys` key.
std::vector<HotkeyBinding> default_hotkeys();

}  // namespace tellaro::config
