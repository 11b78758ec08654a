#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "model/account.hpp"
#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/market.hpp"
#include "model/order.hpp"
#include "model/position.hpp"
#include "model/short_locate.hpp"

namespace tellaro {

// The broker-neutral update events, in their fixed order.
namespace update {
struct Accounts {
  std::vector<Account> accounts;
  std::optional<Account> current;
  bool operator==(const Accounts&) const = default;
};
struct AccountSwitched {
  std::string account_id;
  bool operator==(const AccountSwitched&) const = default;
};
struct AccountMetrics {
  tellaro::AccountMetrics metrics;
  std::string account_id;
  bool operator==(const AccountMetrics&) const = default;
};
struct Orders {
  std::string account_id;
  std::vector<Order> orders;
  // Beside each order, whether its `account` was filled in from the message (the body named
  // none); may be shorter, and is empty from a source that fills in nothing.
  std::vector<bool> account_filled = {};
  bool operator==(const Orders&) const = default;
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;
  bool operator==(const Positions&) const = default;
};
struct Instruments {
  std::vector<Instrument> instruments;
  bool operator==(const Instruments&) const = default;
};
struct Quote {
  tellaro::Quote quote;
  bool operator==(const Quote&) const = default;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
  bool operator==(const ShortLocateDestinations&) const = default;
};
// The account the platform named for a short-locate request: the request's own `accountId`, or
// else the one of the push message it came in. Empty: none.
struct LocateAccount {
  std::string id;
  bool own = false;  // the request named it itself
  bool operator==(const LocateAccount&) const = default;
};
struct ShortLocateUpdate {
  ShortLocateRequest request;
  LocateAccount account = {};
  bool operator==(const ShortLocateUpdate&) const = default;
};
struct OrderRejection {
  tellaro::OrderRejection rejection;
  bool operator==(const OrderRejection&) const = default;
};
struct Ladder {
  std::string symbol;
  std::vector<LadderLevel> bids;
  std::vector<LadderLevel> asks;
  bool operator==(const Ladder&) const = default;
};
struct TimeAndSale {
  std::string symbol;
  std::string exchange_code;
  std::int64_t time = 0;
  double price = 0;
  double size = 0;
  bool operator==(const TimeAndSale&) const = default;
};
using RouteMap = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;
struct DefaultRoutes {
  RouteMap routes;
  bool operator==(const DefaultRoutes&) const = default;
};
struct UserSettings {
  std::unordered_map<std::string, std::string> settings;
  bool operator==(const UserSettings&) const = default;
};
// A read on the push channel waited its full limit without data.
struct Idle {
  bool operator==(const Idle&) const = default;
};
// What a message would have brought: the commands that show it check for these.
enum class Data { Accounts, Metrics, Orders, Positions, LocateDestinations, LocateRequests, Other };
// A message of a kind the broker sends and we read, whose content could not be read. A command
// that shows its data fails on it rather than show less, as if it had not come.
struct Unreadable {
  std::string message_type;  // the broker's own name for it
  Data data = Data::Other;
  std::string account_id;  // the account the message named; empty: none
  std::string why;         // what could not be read
  bool operator==(const Unreadable&) const = default;
};
}  // namespace update

using BrokerUpdate =
    std::variant<update::Accounts, update::AccountSwitched, update::AccountMetrics, update::Orders,
                 update::Positions, update::Instruments, update::Quote,
                 update::ShortLocateDestinations, update::ShortLocateUpdate, update::OrderRejection,
                 update::Ladder, update::TimeAndSale, update::DefaultRoutes, update::UserSettings,
                 update::Idle, update::Unreadable>;

}  // namespace tellaro
