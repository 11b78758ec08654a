#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tellaro {

enum class ShortLocateStatus { Pending, Quoted, Accepted, Declined, Expired, Failed };

// The variant name: "Pending", "Quoted", ...
std::string_view short_locate_status_name(ShortLocateStatus status);

// The provider's offer.
struct ShortLocateQuote {
  std::int64_t available_quantity = 0;
  double rate_per_share = 0;
  double total_cost = 0;
  std::string expires_at;

  bool operator==(const ShortLocateQuote&) const = default;
};

// One short-locate request as the system keeps it.
struct ShortLocateRequest {
  std::string id;
  std::string symbol;
  std::string destination;
  std::string created_time;
  std::optional<ShortLocateQuote> quote;
  std::int64_t requested_quantity = 0;
  ShortLocateStatus status = ShortLocateStatus::Pending;

  bool operator==(const ShortLocateRequest&) const = default;
};

}  // namespace tellaro
