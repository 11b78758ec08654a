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
};
struct AccountSwitched {
  std::string account_id;
};
struct AccountMetrics {
  tellaro::AccountMetrics metrics;
  std::string account_id;
};
struct Orders {
  std::string account_id;
  std::vector<Order> orders;
};
struct Positions {
  std::string account_id;
  std::vector<Position> positions;
};
struct Instruments {
  std::vector<Instrument> instruments;
};
struct Quote {
  tellaro::Quote quote;
};
struct ShortLocateDestinations {
  std::vector<std::string> destinations;
};
struct ShortLocateUpdate {
  ShortLocateRequest request;
};
struct OrderRejection {
  tellaro::OrderRejection rejection;
};
struct Ladder {
  std::string symbol;
  std::vector<LadderLevel> bids;
  std::vector<LadderLevel> asks;
};
struct TimeAndSale {
  std::string symbol;
  std::string exchange_code;
  std::int64_t time = 0;
  double price = 0;
  double size = 0;
};
using RouteMap = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;
struct DefaultRoutes {
  RouteMap routes;
};
struct UserSettings {
  std::unordered_map<std::string, std::string> settings;
};
// A read on the push channel waited its full limit without data.
struct Idle {};
}  // namespace update

using BrokerUpdate =
    std::variant<update::Accounts, update::AccountSwitched, update::AccountMetrics,
                 update::Orders, update::Positions, update::Instruments, update::Quote,
                 update::ShortLocateDestinations, update::ShortLocateUpdate,
                 update::OrderRejection, update::Ladder, update::TimeAndSale,
                 update::DefaultRoutes, update::UserSettings, update::Idle>;

}  // namespace tellaro
