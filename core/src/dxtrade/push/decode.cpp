#include "dxtrade/push/decode.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "dxtrade/push/decode_arms.hpp"
#include "dxtrade/push/field_readers.hpp"

namespace tellaro::dxtrade {

namespace {

struct Row {
  std::string_view type;
  arms::Arm arm;
};

// Compared in this order, byte for byte.
constexpr std::array<Row, 20> kDispatch = {{
    {"ACCOUNTS", &arms::accounts},
    {"ACCOUNT_SWITCHED", &arms::account_switched},
    {"ACCOUNT_METRICS", &arms::account_metrics},
    {"ORDERS", &arms::orders},
    {"POSITIONS", &arms::positions},
    {"QUOTE", &arms::quote},
    {"TRADE", &arms::trade},
    {"SUMMARY", &arms::summary},
    {"SHORT_LOCATE_DESTINATIONS", &arms::short_locate_destinations},
    {"SHORT_LOCATE_ORDER", &arms::short_locate_orders},
    {"SHORT_LOCATE_UPDATE", &arms::short_locate_update},
    {"SHORT_LOCATE_QUOTE", &arms::short_locate_update},
    {"SHORT_LOCATE_STATUS", &arms::short_locate_update},
    {"SHORT_LOCATE_REQUEST", &arms::short_locate_update},
    {"INSTRUMENTS", &arms::instruments},
    {"RERU_DEFAULT_BROKERAGE_ROUTING", &arms::default_routes},
    {"USER_SETTINGS", &arms::user_settings},
    {"LADDER", &arms::ladder},
    {"TIME_AND_SALE", &arms::time_and_sale},
    {"MESSAGE", &arms::message},
}};

}  // namespace

PushMessage decode_push_message(WsEnvelope envelope) {
  arms::Input in{std::move(envelope.type), std::move(envelope.body),
                 json_value_to_text(envelope.accountId)};
  for (const Row& row : kDispatch) {
    if (row.type == in.type) return row.arm(in);
  }
  return in.unknown();
}

}  // namespace tellaro::dxtrade
