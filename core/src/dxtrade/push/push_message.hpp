#pragma once

// One decoded push message: a typed record per known message type, or Unknown.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "dxtrade/push/wire.hpp"
#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/market.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "model/short_locate.hpp"
#include "update.hpp"

namespace tellaro::dxtrade {

// One push message as it arrives.
struct WsEnvelope {
  std::string type;
  nlohmann::json accountId;  // absent: null
  nlohmann::json body;       // absent: null
  bool operator==(const WsEnvelope&) const = default;
};

// Where a message carries exactly what its update carries, it is that update.
namespace push {
struct Accounts {
  AccountsBody body;
  bool operator==(const Accounts&) const = default;
};
using AccountSwitched = update::AccountSwitched;
using AccountMetrics = update::AccountMetrics;
using Orders = update::Orders;
using Positions = update::Positions;
using Instruments = update::Instruments;
struct Quote {
  std::vector<tellaro::Quote> quotes;
  bool operator==(const Quote&) const = default;
};
struct Trade {
  std::vector<tellaro::Quote> quotes;
  bool operator==(const Trade&) const = default;
};
// Always empty: summaries are read and validated, then dropped.
struct Summary {
  std::vector<tellaro::Quote> quotes;
  bool operator==(const Summary&) const = default;
};
using ShortLocateDestinations = update::ShortLocateDestinations;
using ShortLocateUpdate = update::ShortLocateUpdate;
struct ShortLocateOrders {
  std::vector<ShortLocateRequest> requests;
  // Beside each request, the account the platform named for it; may be shorter.
  std::vector<update::LocateAccount> accounts = {};
  bool operator==(const ShortLocateOrders&) const = default;
};
using DefaultRoutes = update::DefaultRoutes;
using UserSettings = update::UserSettings;
struct Ladder {
  std::vector<LadderBookWire> books;
  bool operator==(const Ladder&) const = default;
};
struct TimeAndSale {
  std::vector<TimeAndSaleSymbolWire> entries;
  bool operator==(const TimeAndSale&) const = default;
};
struct OrderRejections {
  std::vector<OrderRejection> rejections;
  bool operator==(const OrderRejections&) const = default;
};
// Why a body of a type we read could not be read, and what it was about.
struct Unread {
  update::Data data = update::Data::Other;
  std::string account;  // the envelope's account text
  std::string why;
  bool operator==(const Unread&) const = default;
};
// Any other type, and any message whose body could not be read: type and body as received.
struct Unknown {
  std::string message_type;
  nlohmann::json body;
  // Set when the body could not be read; none for a type we do not read, and for a body that
  // was read but holds nothing to keep.
  std::optional<Unread> unread = {};
  bool operator==(const Unknown&) const = default;
};
}  // namespace push

using PushMessage =
    std::variant<push::Accounts, push::AccountSwitched, push::AccountMetrics, push::Orders,
                 push::Positions, push::Instruments, push::Quote, push::Trade, push::Summary,
                 push::ShortLocateDestinations, push::ShortLocateUpdate, push::ShortLocateOrders,
                 push::DefaultRoutes, push::UserSettings, push::Ladder, push::TimeAndSale,
                 push::OrderRejections, push::Unknown>;

}  // namespace tellaro::dxtrade
