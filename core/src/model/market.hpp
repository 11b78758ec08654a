#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tellaro {

// Market data for one symbol.
struct Quote {
  std::string symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> volume;

  bool operator==(const Quote&) const = default;
};

struct LadderMarketMaker {
  std::string exchange_code;
  std::int64_t size = 0;

  bool operator==(const LadderMarketMaker&) const = default;
};

// One price level of an order-book ladder.
struct LadderLevel {
  double price = 0;
  std::int64_t size = 0;
  std::vector<LadderMarketMaker> market_makers;

  bool operator==(const LadderLevel&) const = default;
};

// A rejected order reported by the broker; any field may be empty.
struct OrderRejection {
  std::string code;
  std::string symbol;
  std::string reason;

  bool operator==(const OrderRejection&) const = default;
};

}  // namespace tellaro
