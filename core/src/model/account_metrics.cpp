/*
 * Reads an account's money figures from a JSON value or straight from a reader. Both entry points
 * go through the same optional record rule, which works from the field table here, so a change to
 * the table reaches both. No record at all is a different result from a record whose figures are
 * all none.
 */
#include "model/account_metrics.hpp"

#include <array>

#include "json/record.hpp"

namespace tellaro::json {

template <>
struct RecordTable<AccountMetrics> {
  static constexpr std::string_view expecting = "struct AccountMetrics";
  // A key that is absent or null leaves its figure none; the integer 5 reads as 5.0, but the
  // string "5" fails.
  static constexpr std::array fields = {
      field<&AccountMetrics::availableFunds, rule::OptionalF64>("availableFunds"),
      field<&AccountMetrics::openPl, rule::OptionalF64>("openPl"),
      field<&AccountMetrics::equity, rule::OptionalF64>("equity"),
      field<&AccountMetrics::initialMargin, rule::OptionalF64>("initialMargin"),
      field<&AccountMetrics::maintenanceMargin, rule::OptionalF64>("maintenanceMargin"),
      field<&AccountMetrics::netLiquidation, rule::OptionalF64>("netLiquidation"),
      field<&AccountMetrics::cashWithoutLoan, rule::OptionalF64>("cashWithoutLoan"),
      field<&AccountMetrics::stockBuyingPower, rule::OptionalF64>("stockBuyingPower"),
      field<&AccountMetrics::settledFunds, rule::OptionalF64>("settledFunds"),
      field<&AccountMetrics::dayClosedPl, rule::OptionalF64>("dayClosedPl"),
      field<&AccountMetrics::dayNetPl, rule::OptionalF64>("dayNetPl"),
      field<&AccountMetrics::dayOpenPl, rule::OptionalF64>("dayOpenPl"),
  };
  // Counts the table, not the struct: a new member needs its own entry above, or it is not read.
  static_assert(fields.size() == 12);
};

}  // namespace tellaro::json

namespace tellaro {

Result<std::optional<AccountMetrics>, JsonError> account_metrics_from_json_value(
    nlohmann::json value) {
  return json::rule::OptionalRecord<AccountMetrics>::from_value(std::move(value));
}

Result<std::optional<AccountMetrics>, JsonError> account_metrics_from_json_stream(
    json::Reader& reader) {
  return json::rule::OptionalRecord<AccountMetrics>::from_stream(reader);
}

}  // namespace tellaro
