// ACCOUNTS, ACCOUNT_SWITCHED and ACCOUNT_METRICS.

#include <array>

#include "dxtrade/push/decode_arms.hpp"
#include "dxtrade/push/field_readers.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade {
namespace {
// The optional keeps absent or null metrics apart from real ones, which account_metrics depends
// on.
struct AccountMetricsBody {
  std::optional<AccountMetrics> allMetrics;
};
}  // namespace
}  // namespace tellaro::dxtrade

namespace tellaro::json {

// Only id is required; the other fields may be missing. Records can also arrive in array form,
// which has no keys, so the order of these rows matters as well as their names.
template <>
struct RecordTable<dxtrade::DxTradeAccount> {
  using A = dxtrade::DxTradeAccount;
  static constexpr std::string_view expecting = "struct DxTradeAccount";
  static constexpr std::array fields = {
      field<&A::id, rule::Json, Absence::Required>("id"),
      field<&A::accountCode, rule::OptionalText>("accountCode"),
      field<&A::paperMoney, rule::OptionalBool>("paperMoney"),
      field<&A::cashType, rule::OptionalText>("cashType"),
      field<&A::tradeAssetTypes, rule::OptionalList<rule::Text>>("tradeAssetTypes"),
      field<&A::currency, rule::OptionalText>("currency"),
  };
};

// currentAccount may be missing from an object but not from the array form. A missing
// availableAccounts takes its default instead of failing the body.
template <>
struct RecordTable<dxtrade::AccountsBody> {
  using B = dxtrade::AccountsBody;
  static constexpr std::string_view expecting = "struct AccountsBody";
  static constexpr std::array fields = {
      field<&B::currentAccount, rule::OptionalRecord<dxtrade::DxTradeAccount>,
            Absence::RequiredInArray>("currentAccount"),
      field<&B::availableAccounts, rule::List<rule::Record<dxtrade::DxTradeAccount>>,
            Absence::Default>("availableAccounts"),
  };
};

// Names two readers for the same field, one for a built value and one for text; they must accept
// the same input, or the result would depend on how the envelope was read.
template <>
struct RecordTable<dxtrade::AccountMetricsBody> {
  using B = dxtrade::AccountMetricsBody;
  static constexpr std::string_view expecting = "struct AccountMetricsBody";
  static constexpr std::array fields = {
      field<&B::allMetrics,
            rule::Via<std::optional<AccountMetrics>, &account_metrics_from_json_value,
                      &account_metrics_from_json_stream>>("allMetrics"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade {

// Uses the same field table as the ACCOUNTS body, so a change to that table affects both.
json::JsonResult<DxTradeAccount> dxtrade_account_from_json_value(nlohmann::json value) {
  return json::record_from_value<DxTradeAccount>(std::move(value));
}

namespace arms {

PushMessage accounts(Input& in) {
  return read_record_body<AccountsBody>(
      in, [](AccountsBody&& body) -> PushMessage { return push::Accounts{std::move(body)}; });
}

// Never Unknown: a body without a string accountId switches to the empty id.
PushMessage account_switched(Input& in) {
  // Goes through body() rather than take(), so in the text form the whole value is built and the
  // reader moves past it.
  const std::string* id = string_member(in.body(), "accountId");
  return push::AccountSwitched{id ? *id : std::string()};
}

// The account comes from the envelope, not from the body, and is moved out only when metrics were
// found.
PushMessage account_metrics(Input& in) {
  return read_record_body<AccountMetricsBody>(in, [&in](AccountMetricsBody&& body) -> PushMessage {
    if (!body.allMetrics) {
      // allMetrics was absent or null: read, with no metrics in it, and nothing was taken out of
      // the body
      in.untake();
      // Without untake() this would carry a null body, since take() has marked it as handed over.
      // In the text form the body is parsed again here. No failure reason is attached, because the
      // read itself succeeded.
      return in.unknown();
    }
    return push::AccountMetrics{*body.allMetrics, std::move(in.account)};
  });
}

}  // namespace arms
}  // namespace tellaro::dxtrade
