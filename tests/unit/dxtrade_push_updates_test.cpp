/*
 * Checks how a push message turns into broker updates and how those updates change a BrokerState.
 * The first test runs push_message_to_updates over a table that pairs a message with the exact,
 * ordered list of updates expected from it; the small builders above it make the wire and model
 * values for both columns. The second test passes wire text through testing::decode into
 * apply_push_message on one state object, so its later steps depend on what the earlier ones left
 * there.
 */
#include <gtest/gtest.h>

#include "dxtrade/push/updates.hpp"
#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::parse;

// Takes JSON rather than a string because a wire id can have another type: the table passes null,
// 42 and an object, and expects the model ids "", "42" and the object's compact text with its keys
// sorted.
DxTradeAccount wire_account(nlohmann::json id) {
  DxTradeAccount a;
  a.id = std::move(id);
  return a;
}

Account model_account(std::string id) {
  Account a;
  a.id = std::move(id);
  return a;
}

// Sets only the symbol and the last price. The fields left empty must still be empty after the
// expansion for a row to compare equal.
Quote quote(std::string symbol, double last) {
  return {std::move(symbol), std::nullopt, std::nullopt, last, std::nullopt, std::nullopt};
}

ShortLocateRequest locate(std::string id) {
  ShortLocateRequest r;
  r.id = std::move(id);
  return r;
}

// Gives the books equal levels, so a row can tell them apart only by symbol and filter. The first
// level's 10 is split into 4 and 6; the other two levels have no split.
LadderBookWire ladder_book(std::string symbol, std::string filter) {
  return {{std::move(symbol), std::move(filter)},
          {{1.5, 10, {{"NSDQ", 4}, {"ARCA", 6}}}, {1.25, 3, {}}},
          {{2.0, 7, {}}}};
}

TEST(PushUpdates, Expansion) {
  // The wire and model accounts get equal values field by field, so the "accounts" row fails if
  // the expansion drops or changes one of them.
  DxTradeAccount full = wire_account("A1");
  full.accountCode = "C1";
  full.paperMoney = false;
  full.cashType = "CASH";
  full.tradeAssetTypes = std::vector<std::string>{"STOCK"};
  full.currency = "USD";
  Account full_model = model_account("A1");
  full_model.account_code = "C1";
  full_model.paper_money = false;
  full_model.cash_type = "CASH";
  full_model.trade_asset_types = std::vector<std::string>{"STOCK"};
  full_model.currency = "USD";

  AccountMetrics metrics;
  metrics.equity = 10;
  Order order;
  order.orderId = "O1";
  Position position;
  position.uid = "P1";
  Instrument instrument;
  instrument.symbol = "AAPL";
  const update::RouteMap routes{{"A1", {{"STOCK", "R1"}}}};
  const std::unordered_map<std::string, std::string> settings{{"k", "v"}};

  // The expected list may hold no update, one or several. Comparing whole vectors checks count and
  // order as well as content.
  struct Case {
    std::string name;
    PushMessage message;
    std::vector<BrokerUpdate> expected;
  };
  // The push form of Accounts has the current account first and the list second; the update form
  // has them the other way round. Of the four ladder books only "B" yields an update, because the
  // filter must equal "ORDER" exactly: "order" and "ORDER " are dropped. A time and sale entry
  // becomes one update carrying its symbol, a missing venue becomes "", and symbol "B" without
  // entries yields nothing.
  const Case cases[] = {
      {"accounts",
       push::Accounts{
           {full,
            {wire_account(nullptr), wire_account(42), wire_account(parse(R"({"b":1,"a":2})"))}}},
       {update::Accounts{
           {model_account(""), model_account("42"), model_account(R"({"a":2,"b":1})")},
           full_model}}},
      {"accounts, none current, empty list", push::Accounts{}, {update::Accounts{}}},
      {"switched", push::AccountSwitched{"A2"}, {update::AccountSwitched{"A2"}}},
      {"metrics", push::AccountMetrics{metrics, "A1"}, {update::AccountMetrics{metrics, "A1"}}},
      {"orders", push::Orders{"A1", {order}}, {update::Orders{"A1", {order}}}},
      {"positions", push::Positions{"", {position}}, {update::Positions{"", {position}}}},
      {"instruments", push::Instruments{{instrument}}, {update::Instruments{{instrument}}}},
      {"quote",
       push::Quote{{quote("A", 1), quote("B", 2)}},
       {update::Quote{quote("A", 1)}, update::Quote{quote("B", 2)}}},
      {"trade", push::Trade{{quote("C", 3)}}, {update::Quote{quote("C", 3)}}},
      {"summary", push::Summary{}, {}},
      {"destinations",
       push::ShortLocateDestinations{{"D1", "D2"}},
       {update::ShortLocateDestinations{{"D1", "D2"}}}},
      {"locate update",
       push::ShortLocateUpdate{locate("L1")},
       {update::ShortLocateUpdate{locate("L1")}}},
      {"locate orders",
       push::ShortLocateOrders{{locate("1"), locate("2"), locate("3")}},
       {update::ShortLocateUpdate{locate("1")}, update::ShortLocateUpdate{locate("2")},
        update::ShortLocateUpdate{locate("3")}}},
      {"routes", push::DefaultRoutes{routes}, {update::DefaultRoutes{routes}}},
      {"settings", push::UserSettings{settings}, {update::UserSettings{settings}}},
      {"ladder",
       push::Ladder{{ladder_book("A", "COMPOSITE_REGIONAL"), ladder_book("B", "ORDER"),
                     ladder_book("C", "order"), ladder_book("D", "ORDER ")}},
       {update::Ladder{
           "B", {{1.5, 10, {{"NSDQ", 4}, {"ARCA", 6}}}, {1.25, 3, {}}}, {{2.0, 7, {}}}}}},
      {"time and sale",
       push::TimeAndSale{{{"A",
                           {{5, "Q", 1.5, 100, "odd"},
                            {6, std::nullopt, 2.5, 0.5, std::nullopt},
                            {7, "", 3, 1, std::nullopt}}},
                          {"B", {}}}},
       {update::TimeAndSale{"A", "Q", 5, 1.5, 100}, update::TimeAndSale{"A", "", 6, 2.5, 0.5},
        update::TimeAndSale{"A", "", 7, 3, 1}}},
      {"rejections",
       push::OrderRejections{{{"K1", "AAPL", "r1"}, {"", "", "r2"}}},
       {update::OrderRejection{{"K1", "AAPL", "r1"}}, update::OrderRejection{{"", "", "r2"}}}},
      {"unknown", push::Unknown{"NOPE", parse("[1]")}, {}},
      {"unreadable",
       push::Unknown{"POSITIONS", nullptr, push::Unread{update::Data::Positions, "A1", "why"}},
       {update::Unreadable{"POSITIONS", update::Data::Positions, "A1", "why"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(push_message_to_updates(c.message), c.expected) << c.name;
  }
}

TEST(PushUpdates, ApplyPushMessage) {
  BrokerState state;
  apply_push_message(state, testing::decode("ACCOUNTS", R"({"currentAccount":{"id":7},
      "availableAccounts":[{"id":7,"paperMoney":true},{"id":"8"}]})"));
  // Asserted, not just expected, because the next line dereferences the optional; the size check
  // below protects the index in the same way.
  ASSERT_TRUE(state.current_account);
  EXPECT_EQ(state.current_account->id, "7");
  ASSERT_EQ(state.accounts.size(), 2u);
  EXPECT_EQ(state.accounts[0].paper_money, true);

  // The last argument is JSON text, hence the inner quotes. The order itself names no account, so
  // the "7" comes from the message.
  apply_push_message(state, testing::decode("ORDERS", R"([{"orderId":"1"}])", "\"7\""));
  ASSERT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.orders[0].account, "7");

  // An expansion without updates leaves the state as it was; a message that could not be read
  // is noted beside it.
  const auto orders = state.orders;
  // One field of the wrong type makes the message unreadable, so the stored orders are kept and
  // not replaced by an empty list. The note counts orders from 1.
  apply_push_message(state, testing::decode("ORDERS", R"([{"createdTime":"x"}])", "\"7\""));
  apply_push_message(state, push::Unknown{"X", nullptr});
  EXPECT_EQ(state.orders, orders);
  EXPECT_EQ(state.current_account->id, "7");
  EXPECT_EQ(state.unreadable,
            (std::vector<update::Unreadable>{
                {"ORDERS", update::Data::Orders, "7",
                 "order 1: createdTime: invalid type: string \"x\", expected i64"}}));
}

}  // namespace
}  // namespace tellaro::dxtrade
