// The envelope dispatch and the account messages.

#include <gtest/gtest.h>

#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::as;
using testing::decode;
using testing::is_unknown;
using testing::parse;

// A type we read whose body fails says why; a type we do not read, or a body read with
// nothing in it to keep, says nothing.
TEST(PushDecode, UnknownKeepsTypeAndBody) {
  using D = update::Data;
  struct Case {
    std::string type;
    std::string body;
    // Set when the read failed, with the kind of data that was lost; empty when there was nothing
    // to report.
    std::optional<push::Unread> unread;
  };
  // "A1" is the account that the loop below passes in the envelope, so each reported failure must
  // carry it.
  auto unread = [](D data, std::string why) { return push::Unread{data, "A1", std::move(why)}; };
  // Type names match exactly, so another letter case or a trailing blank makes an unread type.
  // LADDER is a type that is read, but its data is reported as Other. A null `allMetrics` passes
  // the read and leaves nothing to keep, so no reason is given, whereas a locate update without an
  // id is a failure with its own reason.
  const Case cases[] = {
      {"accounts", "{}", {}},   // letter case
      {"ACCOUNTS ", "{}", {}},  // trailing blank
      {"NOT_A_TYPE", R"([1,{"b":2,"a":[null]}])", {}},
      // shapes refused before any read
      {"ACCOUNTS", "null",
       unread(D::Accounts, "invalid type: unit value, expected struct AccountsBody")},
      {"ACCOUNTS", "\"x\"",
       unread(D::Accounts, "invalid type: string \"x\", expected struct AccountsBody")},
      {"ORDERS", R"({"orderId":"1"})", unread(D::Orders, "invalid type: map, expected a sequence")},
      {"LADDER", "7", unread(D::Other, "invalid type: integer `7`, expected a sequence")},
      {"ACCOUNT_METRICS", R"({"allMetrics":null})", {}},
      {"SHORT_LOCATE_UPDATE", R"({"symbol":"XYZ"})",
       unread(D::LocateRequests, "the update names no request: no id or requestId")},
      {"MESSAGE", "[]", {}},
  };
  for (const auto& c : cases) {
    // The account argument is JSON text, hence the inner quotes around A1.
    const PushMessage m = decode(c.type, c.body, "\"A1\"");
    EXPECT_EQ(m, PushMessage(push::Unknown{c.type, parse(c.body), c.unread}))
        << c.type << " " << c.body;
  }
}

TEST(PushDecode, EnvelopeAccountText) {
  // Text loses its quotes and null becomes empty; other values keep their JSON form. 12.0 is not
  // shortened to 12, and an object comes out compact with its keys sorted.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"null", ""},
      {"1234", "1234"},
      {"\"A1\"", "A1"},
      {"12.0", "12.0"},
      {"true", "true"},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
  };
  for (const auto& [account, text] : cases) {
    // An empty `allMetrics` object is about the smallest body that is kept, so the case depends on
    // the account alone.
    const auto m = decode("ACCOUNT_METRICS", R"({"allMetrics":{}})", account);
    EXPECT_EQ(as<push::AccountMetrics>(m, account).account_id, text) << account;
  }
}

// Takes any JSON value because an id may be text, a number or even null, and is kept in the type
// in which it was sent.
DxTradeAccount account(nlohmann::json id) {
  DxTradeAccount a;
  a.id = std::move(id);
  return a;
}

TEST(PushDecode, Accounts) {
  DxTradeAccount full = account("A");
  full.accountCode = "C";
  full.paperMoney = true;
  full.cashType = "MARGIN";
  full.tradeAssetTypes = std::vector<std::string>{"STOCK", "OPTION"};
  full.currency = "USD";
  // Three fields are set because the matching array stops after three elements; the remaining ones
  // must stay unset.
  DxTradeAccount from_array = account("A");
  from_array.accountCode = "C";
  from_array.paperMoney = false;

  struct Case {
    std::string body;
    std::optional<AccountsBody> expected;  // none: Unknown
  };
  // `id` must be present but may be null, and one bad account refuses the whole body. Unknown keys
  // are ignored, so the misspelt "currentaccount" leaves an empty result, while "Id" fails because
  // the required `id` is then missing. Array forms may leave out trailing optional fields, but an
  // account of seven elements is refused.
  const Case cases[] = {
      {"{}", AccountsBody{}},
      {"[null]", AccountsBody{}},
      {"[]", std::nullopt},  // the current account must stand in the array form
      {"5", std::nullopt},
      {R"({"availableAccounts":null})", std::nullopt},
      {R"({"currentAccount":null,"availableAccounts":[{"id":"A"},{"id":2}]})",
       AccountsBody{std::nullopt, {account("A"), account(2)}}},
      {R"([null,[{"id":"B"}]])", AccountsBody{std::nullopt, {account("B")}}},
      {R"({"availableAccounts":[{"id":"A"},{"accountCode":"x"}]})", std::nullopt},
      {R"({"availableAccounts":[{"id":null}]})", AccountsBody{std::nullopt, {account(nullptr)}}},
      {R"({"availableAccounts":[{"id":"A","paperMoney":"true"}]})", std::nullopt},
      {R"({"availableAccounts":[{"id":"A","tradeAssetTypes":["STOCK",1]}]})", std::nullopt},
      {R"({"availableAccounts":[{"id":"A","tradeAssetTypes":"STOCK"}]})", std::nullopt},
      {R"({"currentAccount":{"id":"A","accountCode":"C","paperMoney":true,"cashType":"MARGIN",
           "tradeAssetTypes":["STOCK","OPTION"],"currency":"USD","extra":{"x":[1]}}})",
       AccountsBody{full, {}}},
      {R"({"currentAccount":["A","C",false]})", AccountsBody{from_array, {}}},
      {R"({"currentAccount":["A","C",false,null,null,null,null]})", std::nullopt},
      {R"({"currentaccount":{"id":"A"}})", AccountsBody{}},
      {R"({"currentAccount":{"Id":"A"}})", std::nullopt},
  };
  for (const auto& c : cases) {
    const PushMessage m = decode("ACCOUNTS", c.body);
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << c.body;
    } else {
      EXPECT_EQ(m, PushMessage(push::Accounts{*c.expected})) << c.body;
    }
  }
}

TEST(PushDecode, AccountSwitchedNeverFails) {
  // Whatever the body is, the result is a switch: an id that is missing or not text becomes empty.
  // The array form is not read here, so ["B"] gives an empty id too. The envelope's account "A"
  // does not fill the gap.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"accountId":"B"})", "B"},
      {R"({"accountId":5})", ""},
      {R"({"accountId":null})", ""},
      {"{}", ""},
      {"null", ""},
      {R"(["B"])", ""},
  };
  for (const auto& [body, id] : cases) {
    EXPECT_EQ(decode("ACCOUNT_SWITCHED", body, "\"A\""), PushMessage(push::AccountSwitched{id}))
        << body;
  }
}

TEST(PushDecode, AccountMetrics) {
  AccountMetrics some;
  some.equity = 5;
  some.openPl = -1.5;
  struct Case {
    std::string body;
    std::optional<AccountMetrics> expected;  // none: Unknown
  };
  // `allMetrics` is required, yet may be an empty object, which gives metrics with nothing set.
  // Numbers sent as text are refused, as is an array of thirteen values.
  const Case cases[] = {
      {"{}", std::nullopt},
      {"[]", std::nullopt},
      {R"({"allMetrics":{}})", AccountMetrics{}},
      {R"({"allMetrics":{"equity":5,"openPl":-1.5}})", some},
      {R"([{"equity":5,"openPl":-1.5}])", some},
      {R"({"allMetrics":{"equity":"5"}})", std::nullopt},
      {R"({"allMetrics":[1,2,3,4,5,6,7,8,9,10,11,12,13]})", std::nullopt},
      {"\"x\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const PushMessage m = decode("ACCOUNT_METRICS", c.body, "\"A1\"");
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << c.body;
    } else {
      // The message type of the same name in `push` wraps the plain metrics together with the
      // account from the envelope.
      EXPECT_EQ(m, PushMessage(push::AccountMetrics{*c.expected, "A1"})) << c.body;
    }
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
