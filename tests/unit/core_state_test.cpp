/*
 * Feeds updates one at a time through apply_update into a BrokerState, then checks the resulting
 * fields and, in several tests, the exact "[state]" lines on stderr. Much depends on which account
 * is current: lists and metrics are shown, held back, cached or ignored according to their account
 * id. The order of the updates within a test therefore matters, and reordering them changes what
 * is being tested. The small builders at the top fill just the fields a test needs.
 */
#include "state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "debug.hpp"

namespace tellaro {
namespace {

Account account(std::string id) {
  Account a;
  a.id = std::move(id);
  return a;
}

Position position(std::string uid, std::optional<std::string> instrument_id = std::nullopt) {
  Position p;
  p.uid = std::move(uid);
  // The key is created only when an id is given. The symbol stays unset in both cases, so a symbol
  // seen later must have been filled in by the state.
  if (instrument_id) p.positionKey = PositionKey{instrument_id, std::nullopt};
  return p;
}

Order order(std::string id) {
  Order o;
  o.orderId = std::move(id);
  return o;
}

Instrument instrument(std::optional<std::string> id, std::optional<std::string> symbol) {
  Instrument i;
  i.id = std::move(id);
  i.symbol = std::move(symbol);
  return i;
}

update::Accounts accounts(std::vector<std::string> ids, std::optional<std::string> current) {
  update::Accounts u;
  for (auto& id : ids) u.accounts.push_back(account(id));
  // The current account is a separate record with the same id. It is not looked up in the list, so
  // a test could name one the list does not contain.
  if (current) u.current = account(*current);
  return u;
}

AccountMetrics metrics(double equity) {
  AccountMetrics m;
  m.equity = equity;
  return m;
}

// gtest builds a new fixture for each test, so no test sees the state of another. The debug switch
// is set once for the whole suite.
class StateTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The "[state]" lines are part of the behaviour; turn them on before the switch is read.
    setenv("TELLARO_DEBUG", "", 1);
    // Checks the switch here so that a silent log is reported as such, and not merely as a text
    // mismatch in the tests that capture stderr.
    ASSERT_TRUE(debug_enabled());
  }
  BrokerState state;
};

TEST_F(StateTest, HeldBackPositionsApplyWhenTheirAccountBecomesCurrent) {
  // The instrument comes first so that id "7" can be resolved to AAPL once the positions are
  // applied. Id "8" has no instrument.
  apply_update(state, update::Instruments{{instrument("7", "AAPL")}});
  apply_update(state, update::Positions{"A", {position("p1", "7"), position("p2", "8")}});
  apply_update(state, update::Positions{"B", {position("p3")}});
  apply_update(state, update::Orders{"A", {order("o1")}});
  // No account is current yet, so lists that name an account are held back and not shown.
  EXPECT_TRUE(state.positions.empty());

  ::testing::internal::CaptureStderr();
  apply_update(state, accounts({"A", "B"}, "A"));
  std::string log = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(state.positions.size(), 2u);
  EXPECT_EQ(state.positions[0].symbol, "AAPL");
  // An unknown instrument does not drop the position; it just stays without a symbol.
  EXPECT_FALSE(state.positions[1].symbol.has_value());
  ASSERT_EQ(state.orders.size(), 1u);
  EXPECT_EQ(state.pending_positions.count("A"), 0u);
  // Only the buffer of the new current account is used up. B's position keeps waiting for its own
  // turn.
  EXPECT_EQ(state.pending_positions.count("B"), 1u);
  // The sequence is part of the check: the account change is logged first, then buffered
  // positions, then buffered orders.
  EXPECT_EQ(log,
            "[state] ACCOUNTS: old_current=None new_current=Some(\"A\") available=2\n"
            "[state] Account changed \u2014 metrics_cached=false\n"
            "[state] Applying 2 buffered positions for account A\n"
            "[state] Applying 1 buffered orders for account A\n");
}

TEST_F(StateTest, ListsWithoutAccountIdReplaceOnlyWhileNoAccountIsCurrent) {
  // With no current account and no id on the list, there is nothing to match or wait for, so it is
  // shown at once.
  apply_update(state, update::Positions{"", {position("p1")}});
  EXPECT_EQ(state.positions.size(), 1u);
  apply_update(state, accounts({"A"}, "A"));
  apply_update(state, update::Positions{"A", {position("p2")}});
  // Once A is current, a list without an id is ignored, so p2 stays and neither p3 nor p4 appears.
  apply_update(state, update::Positions{"", {position("p3"), position("p4")}});
  // Orders for another account are dropped while A is current. They are not buffered either, as
  // holding back applies only while no account is current.
  apply_update(state, update::Orders{"B", {order("x")}});
  ASSERT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.positions[0].uid, "p2");
  EXPECT_TRUE(state.orders.empty());
  EXPECT_TRUE(state.pending_orders.empty());
}

TEST_F(StateTest, AccountsUpdatesKeepOrClearTheCurrentView) {
  apply_update(state, accounts({"A"}, "A"));
  // Stored twice: as the metrics on show and in the cache under "A". The last step of this test
  // relies on the cached copy.
  apply_update(state, update::AccountMetrics{metrics(5), "A"});
  apply_update(state, update::Positions{"A", {position("p")}});
  apply_update(state, update::Orders{"A", {order("o")}});

  // Same current account: only the account list and the current record change.
  apply_update(state, accounts({"A", "B"}, "A"));
  EXPECT_EQ(state.accounts.size(), 2u);
  EXPECT_EQ(state.positions.size(), 1u);
  EXPECT_EQ(state.orders.size(), 1u);
  ASSERT_TRUE(state.metrics);

  // No current account any more: everything of the old view goes.
  apply_update(state, accounts({"A"}, std::nullopt));
  EXPECT_FALSE(state.current_account);
  EXPECT_TRUE(state.positions.empty());
  EXPECT_TRUE(state.orders.empty());
  EXPECT_FALSE(state.metrics);

  // Back to A: its cached metrics return.
  apply_update(state, accounts({"A"}, "A"));
  // Clearing the view did not clear the cache, so the metrics return without a new metrics update.
  ASSERT_TRUE(state.metrics);
  EXPECT_EQ(state.metrics->equity, 5.0);
}

TEST_F(StateTest, AccountSwitch) {
  apply_update(state, accounts({"A", "B"}, "A"));
  apply_update(state, update::Positions{"A", {position("p")}});

  ::testing::internal::CaptureStderr();
  // Z is not in the account list, so the switch is logged and refused, and A stays current.
  apply_update(state, update::AccountSwitched{"Z"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=Z\n"
            "[state] ACCOUNT_SWITCHED: account Z not found in accounts list\n");
  EXPECT_EQ(current_account_id(state), "A");

  // Switching to the current account keeps the lists but takes the cache (none here).
  state.metrics = metrics(1);
  apply_update(state, update::AccountSwitched{"A"});
  EXPECT_EQ(state.positions.size(), 1u);
  EXPECT_FALSE(state.metrics);

  // A is still current, so these metrics go only into the cache. They become visible with the
  // switch to B below, which also clears A's positions.
  apply_update(state, update::AccountMetrics{metrics(9), "B"});
  ::testing::internal::CaptureStderr();
  apply_update(state, update::AccountSwitched{"B"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[state] ACCOUNT_SWITCHED: old=Some(\"A\") new=B\n"
            "[state] Switched to account B, same=false, metrics_cached=true\n");
  EXPECT_TRUE(state.positions.empty());
  EXPECT_EQ(state.metrics->equity, 9.0);
}

TEST_F(StateTest, MetricsMatching) {
  struct Case {
    std::optional<std::string> current;
    std::string account_id;
    bool applied;
    bool cached;
  };
  // Two separate rules: metrics are shown when no account is current or the ids are equal, and
  // they are cached whenever the id is not empty. The row with current A and id B is therefore
  // cached without being shown, and the one with an empty id is neither.
  const Case cases[] = {
      {std::nullopt, "", true, false},
      {std::nullopt, "X", true, true},
      {"A", "A", true, true},
      {"A", "B", false, true},
      {"A", "", false, false},
  };
  for (const auto& c : cases) {
    // A new state per row keeps cached metrics of earlier rows from affecting the counts.
    BrokerState s;
    if (c.current) apply_update(s, accounts({*c.current}, c.current));
    apply_update(s, update::AccountMetrics{metrics(3), c.account_id});
    EXPECT_EQ(s.metrics.has_value(), c.applied) << c.account_id;
    EXPECT_EQ(s.metrics_by_account.count(c.account_id) == 1, c.cached) << c.account_id;
  }
}

TEST_F(StateTest, MetricsLogLine) {
  apply_update(state, accounts({"A"}, "A"));
  AccountMetrics m;
  // These values pin the number format in the log: 1e16 and 1e-7 appear in exponent form and 2.5
  // as a plain decimal. The unset openPl is logged as None.
  m.equity = 1e16;
  m.stockBuyingPower = 2.5;
  m.dayClosedPl = 1e-7;
  ::testing::internal::CaptureStderr();
  apply_update(state, update::AccountMetrics{m, "A"});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[state] ACCOUNT_METRICS accountId=\"A\" current=Some(\"A\") matches=true\n"
            "[state] Metrics values: equity=Some(1e16) bp=Some(2.5) openPl=None "
            "dayRpl=Some(1e-7)\n");
}

TEST_F(StateTest, InstrumentsUpsertBySymbol) {
  // Symbol A occurs twice in one list, so id 3 overwrites id 1 in the first slot. The entry
  // without a symbol is kept as well, giving the ids 3, 2, 4.
  apply_update(state, update::Instruments{{instrument("1", "A"), instrument("2", "B"),
                                           instrument("3", "A"), instrument("4", std::nullopt)}});
  // A missing symbol acts as a key of its own: id 5 replaces id 4 in the third slot. C is new and
  // is appended.
  apply_update(state, update::Instruments{{instrument("5", std::nullopt), instrument("6", "C")}});
  ASSERT_EQ(state.instruments.size(), 4u);
  EXPECT_EQ(state.instruments[0].id, "3");
  EXPECT_EQ(state.instruments[1].id, "2");
  EXPECT_EQ(state.instruments[2].id, "5");
  EXPECT_EQ(state.instruments[3].id, "6");

  // A list changed behind the state's back is re-indexed, not trusted.
  state.instruments.erase(state.instruments.begin());
  apply_update(state, update::Instruments{{instrument("7", "B")}});
  ASSERT_EQ(state.instruments.size(), 3u);
  EXPECT_EQ(state.instruments[0].id, "7");
}

TEST_F(StateTest, QuoteMergesFieldByField) {
  apply_update(state, update::Quote{Quote{"AAPL", 1.0, 2.0, 1.5, 10, 100}});
  // Only one number is set. The unset fields mean "no change", so the earlier values must remain.
  apply_update(state, update::Quote{Quote{"AAPL", 1.1, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt}});
  EXPECT_EQ(state.quotes.at("AAPL"), (Quote{"AAPL", 1.1, 2.0, 1.5, 10, 100}));
}

TEST_F(StateTest, ShortLocateRequestsUpsertById) {
  ShortLocateRequest r1{"L1", "AAPL", "D", "", std::nullopt, 100, ShortLocateStatus::Pending};
  ShortLocateRequest r2{"L2", "MSFT", "D", "", std::nullopt, 5, ShortLocateStatus::Pending};
  apply_update(state, update::ShortLocateUpdate{r1});
  apply_update(state, update::ShortLocateUpdate{r2});
  r1.status = ShortLocateStatus::Quoted;
  ::testing::internal::CaptureStderr();
  // The same id replaces the first entry in place, so the list keeps its length and order.
  apply_update(state, update::ShortLocateUpdate{r1});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[state] SHORT_LOCATE_UPDATE: id=L1 symbol=AAPL status=Quoted\n");
  ASSERT_EQ(state.short_locate_requests.size(), 2u);
  EXPECT_EQ(state.short_locate_requests[0].status, ShortLocateStatus::Quoted);
  EXPECT_EQ(state.short_locate_requests[1].id, "L2");
}

TEST_F(StateTest, OrderRejectionMarksMatchingOrders) {
  auto make = [](std::optional<std::string> id, std::optional<std::string> code,
                 std::optional<std::string> instrument, std::optional<std::string> status) {
    Order o;
    o.orderId = std::move(id);
    o.orderCode = std::move(code);
    o.instrument = std::move(instrument);
    o.status = std::move(status);
    return o;
  };
  struct Case {
    OrderRejection rejection;
    std::vector<bool> marked;
  };
  // The code is matched against orderCode or orderId. With an empty code the symbol is used
  // instead, and it marks the AAPL order whose status is "REJECTED" but not the one in lower case.
  // With both empty, nothing is marked.
  const Case cases[] = {
      {{"C1", "", "bad"}, {true, false, false, false}},
      {{"42", "", "bad"}, {false, true, false, false}},
      {{"", "AAPL", "bad"}, {false, false, true, false}},
      {{"", "", "bad"}, {false, false, false, false}},
  };
  for (const auto& c : cases) {
    BrokerState s;
    // The empty account id works because this new state has no current account, so the orders are
    // shown directly.
    apply_update(s, update::Orders{"", {make("1", "C1", "MSFT", "NEW"),
                                        make("42", std::nullopt, "MSFT", "NEW"),
                                        make("2", "C2", "AAPL", "REJECTED"),
                                        make("3", "C3", "AAPL", "rejected")}});
    apply_update(s, update::OrderRejection{c.rejection});
    for (std::size_t i = 0; i < c.marked.size(); ++i) {
      EXPECT_EQ(s.orders[i].rejectReason.has_value(), c.marked[i])
          << c.rejection.code << "/" << c.rejection.symbol << " order " << i;
    }
  }
}

TEST_F(StateTest, RoutesSettingsAndIgnoredUpdates) {
  apply_update(state, update::DefaultRoutes{{{"A", {{"STOCK", "R1"}}}}});
  ::testing::internal::CaptureStderr();
  // Replaces R1 for the same account and asset key. The quote in the new value shows that the log
  // escapes it while the stored text keeps it as it is.
  apply_update(state, update::DefaultRoutes{{{"A", {{"STOCK", "R\"2"}}}}});
  // The log gives just the number of settings, not their names or values.
  apply_update(state, update::UserSettings{{{"k", "v"}, {"k2", "v2"}}});
  apply_update(state, update::ShortLocateDestinations{{"D1", "D2"}});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[state] DEFAULT_ROUTES: {\"A\": {\"STOCK\": \"R\\\"2\"}}\n"
            "[state] USER_SETTINGS: 2 keys\n"
            "[state] SHORT_LOCATE_DESTINATIONS: [\"D1\", \"D2\"]\n");
  EXPECT_EQ(state.default_routes.at("A").at("STOCK"), "R\"2");

  // A full copy taken beforehand serves as the reference: the three updates that follow must leave
  // the routes, settings and quote count as they were.
  BrokerState before = state;
  apply_update(state, update::Ladder{"AAPL", {}, {}});
  apply_update(state, update::TimeAndSale{"AAPL", "Q", 1, 2.0, 3.0});
  apply_update(state, update::Idle{});
  EXPECT_EQ(state.default_routes, before.default_routes);
  EXPECT_EQ(state.user_settings, before.user_settings);
  EXPECT_EQ(state.quotes.size(), before.quotes.size());
}

// Uses a plain test without the fixture, as it needs a default state and no log output.
TEST(StateNew, StartsEmptyAndDisconnected) {
  BrokerState s;
  EXPECT_EQ(s.connection_status, "Disconnected");
  EXPECT_FALSE(s.connected);
  EXPECT_FALSE(current_account_id(s));
}

}  // namespace
}  // namespace tellaro
