/*
 * Checks the one-time reads of account metrics, positions and open orders against a simulated TWS
 * server with scripted answers. A read sends its request (62 for the summary, 61 for positions, 16
 * for open orders), gathers rows up to the end marker and keeps those of one account. The snapshot
 * it returns holds the rows, a reason if the list was cut short, and a flag if the request was
 * refused. Handlers must be installed before the read that needs them. Most tests also capture
 * stderr, because who reports a failure is part of the contract.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ibkr/snapshots.hpp"
#include "ibkr_test_support.hpp"
#include "tws_sim.hpp"

namespace ibkr = tellaro::ibkr;
namespace tws = tellaro::ibkr::tws;
namespace sim = tellaro::sim;
namespace msg = tellaro::sim::msg;

namespace {

using Fields = sim::Fields;
using tellaro::AccountMetrics;
using tellaro::ibkr::testing::connect_client;
using tellaro::ibkr::testing::received;
using tellaro::ibkr::testing::stock;

// Drops the connection and waits until the client has seen it go.
void drop_and_wait(sim::TwsSim& server, tws::Client& client) {
  // The probe's next() blocks until the client itself has noticed the loss. Without that wait, a
  // request made right after the drop might still be accepted instead of refused.
  auto probe = client.order_updates();
  ASSERT_TRUE(probe);
  server.drop_clients();
  EXPECT_FALSE(probe->next());
}

// Answers every summary request with these (account, tag, value, currency) rows, then the end.
void serve_summary(sim::TwsSim& server, std::vector<std::vector<std::string>> rows) {
  // Field 2 of the request is its id, which the rows and the end marker must repeat so that the
  // client can match them. The rows are captured by value because the handler outlives this call.
  server.on(62, [rows](const Fields& r) {
    std::vector<Fields> out;
    for (const auto& row : rows) {
      out.push_back(msg::account_summary(r[2], row[0], row[1], row[2], row[3]));
    }
    out.push_back(msg::account_summary_end(r[2]));
    return out;
  });
}

TEST(IbkrClientSlot, CopiesTheHandleOrFailsWhenEmpty) {
  sim::TwsSim server;
  ibkr::ClientSlot slot;
  auto empty = ibkr::ibkr_client(slot);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().display(), "config error: IBKR client disconnected");
  slot.client = connect_client(server, 3);
  ASSERT_TRUE(slot.client);
  auto copy = ibkr::ibkr_client(slot);
  ASSERT_TRUE(copy);
  // Both handles point at the same client, with the slot and the copy as its two owners, so the
  // client stays alive for the caller even if the slot is cleared.
  EXPECT_EQ(copy->get(), slot.client.get());
  EXPECT_EQ(slot.client.use_count(), 2);
}

TEST(IbkrAccountMetrics, RowsOfTheAccountByTagLaterRowWins) {
  sim::TwsSim server;
  // The DU2 row belongs to another account and is ignored. INDIVIDUAL is not a number and is
  // skipped without spoiling the read. The second RealizedPnL row replaces the first although its
  // currency differs, so 5 wins over 3.
  serve_summary(server, {{"DU1", "NetLiquidation", "950.5", "USD"},
                         {"DU2", "NetLiquidation", "7", "USD"},
                         {"DU1", "AccountType", "INDIVIDUAL", ""},
                         {"DU1", "RealizedPnL", "3", "USD"},
                         {"DU1", "RealizedPnL", "5", "BASE"}});
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  AccountMetrics expected;
  expected.netLiquidation = 950.5;
  expected.dayClosedPl = 5;
  auto read = ibkr::ibkr_account_metrics(*client, "DU1");
  EXPECT_EQ(read.value, expected);
  EXPECT_EQ(read.incomplete, std::nullopt);

  // The request asks for all accounts, and picking out DU1 is left to the read.
  auto requests = received(server, "62");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0][3], "All");
  EXPECT_EQ(requests[0][4], std::string(ibkr::kSummaryTags));
  // 29 commas mean 30 tags in one request.
  EXPECT_EQ(std::count(ibkr::kSummaryTags.begin(), ibkr::kSummaryTags.end(), ','), 29);
  EXPECT_EQ(ibkr::kSummaryTags.substr(0, 26), "AccountType,NetLiquidation");
  // The read has to cancel its subscription itself, under the same request id, once it has its
  // rows.
  auto cancel = server.wait_for(63);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(*cancel, (Fields{"63", "1", requests[0][2]}));
}

TEST(IbkrAccountMetrics, EveryFieldFromItsTag) {
  sim::TwsSim server;
  // Each tag has its own number, so two tags that were swapped would show up as two wrong fields.
  serve_summary(server, {{"DU1", "AvailableFunds", "1", "USD"},
                         {"DU1", "UnrealizedPnL", "2", "USD"},
                         {"DU1", "EquityWithLoanValue", "3", "USD"},
                         {"DU1", "InitMarginReq", "4", "USD"},
                         {"DU1", "MaintMarginReq", "5", "USD"},
                         {"DU1", "NetLiquidation", "6", "USD"},
                         {"DU1", "TotalCashValue", "7", "USD"},
                         {"DU1", "BuyingPower", "8", "USD"},
                         {"DU1", "SettledCash", "9", "USD"},
                         {"DU1", "RealizedPnL", "10", "USD"}});
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  // The values follow the declaration order of the fields. SettledCash is sent as 9, but no field
  // takes it, so 9 appears nowhere.
  AccountMetrics expected{1, 2, 3, 4, 5, 6, 7, 8, std::nullopt, 10, std::nullopt, std::nullopt};
  EXPECT_EQ(ibkr::ibkr_account_metrics(*client, "DU1").value, expected);
}

TEST(IbkrAccountMetrics, WhetherAnyMetricsExist) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> rows;
    std::optional<AccountMetrics> expected;
  };
  // The cases separate having no metrics from having metrics with nothing set. A row counts once
  // it is for the exact account and its value parses, even if its tag has no field: Cushion 0.5
  // gives an empty record, while "1,000" does not parse and gives none. The list is complete in
  // every case, so there is no reason for a cut.
  const Case cases[] = {
      {"no rows", {}, std::nullopt},
      {"other accounts only",
       {{"DU2", "NetLiquidation", "1", "USD"}, {"du1", "SMA", "1", ""}},
       std::nullopt},
      {"nothing parses",
       {{"DU1", "NetLiquidation", "1,000", "USD"}, {"DU1", "Cushion", "", ""}},
       std::nullopt},
      {"only an unmapped tag", {{"DU1", "Cushion", "0.5", ""}}, AccountMetrics{}},
  };
  for (const auto& c : cases) {
    sim::TwsSim server;
    serve_summary(server, c.rows);
    auto client = connect_client(server, 3);
    ASSERT_TRUE(client);
    auto read = ibkr::ibkr_account_metrics(*client, "DU1");
    EXPECT_EQ(read.value, c.expected) << c.name;
    EXPECT_EQ(read.incomplete, std::nullopt) << c.name;
  }
}

TEST(IbkrAccountMetrics, BrokenOffKeepsRowsAndRefusedGivesNoneNeitherWhole) {
  sim::TwsSim server;
  // The error carries the summary's own request id, so it ends this read in place of the end
  // marker.
  server.on(62, [](const Fields& r) {
    return std::vector<Fields>{msg::account_summary(r[2], "DU1", "NetLiquidation", "12", "USD"),
                               msg::error(std::stoi(r[2]), 321, "bad group")};
  });
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  AccountMetrics expected;
  expected.netLiquidation = 12;
  auto broken = ibkr::ibkr_account_metrics(*client, "DU1");
  EXPECT_EQ(broken.value, expected);
  ASSERT_TRUE(broken.incomplete);
  EXPECT_NE(broken.incomplete->find("bad group"), std::string::npos) << *broken.incomplete;
  // The request was accepted and had delivered a row before it failed, so it counts as cut short
  // and not as refused.
  EXPECT_FALSE(broken.refused);

  drop_and_wait(server, *client);
  testing::internal::CaptureStderr();
  auto refused = ibkr::ibkr_account_metrics(*client, "DU1");
  EXPECT_EQ(refused.value, std::nullopt);
  EXPECT_TRUE(refused.incomplete);
  EXPECT_TRUE(refused.refused);
  // A refused metrics read writes nothing, unlike positions and open orders, so only the result
  // tells the caller.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(IbkrPositions, RowsOfTheAccountThatAreNotZero) {
  sim::TwsSim server;
  server.on(61, [](const Fields&) {
    // "-0" equals zero and is dropped like "0", while NaN does not equal zero and is kept. With
    // DU8 filtered out, AAPL, NAN and F remain in the order they were sent.
    return std::vector<Fields>{msg::position("DU7", stock(42, "AAPL"), "-10", "25.5"),
                               msg::position("DU7", stock(43, "MSFT"), "0", "1"),
                               msg::position("DU7", stock(44, "IBM"), "-0", "1"),
                               msg::position("DU8", stock(45, "TSLA"), "4", "1"),
                               msg::position("DU7", stock(46, "NAN"), "nan", "2"),
                               msg::position("DU7", stock(47, "F"), "3", "2"),
                               msg::position_end()};
  });
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  testing::internal::CaptureStderr();
  auto read = ibkr::ibkr_positions(*client, "DU7");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read.incomplete, std::nullopt);
  const auto& list = read.value;
  ASSERT_EQ(list.size(), 3u);

  tellaro::Position first;
  first.uid = "DU7-42";
  first.accountId = "DU7";
  first.positionKey = tellaro::PositionKey{"42", "AAPL"};
  // A short position keeps its negative quantity, but its cost is positive: 10 times 25.5 gives
  // 255. The uid joins the account and the contract id.
  first.quantity = -10;
  first.cost = 255;
  first.costBasis = 25.5;
  first.symbol = "AAPL";
  EXPECT_EQ(list[0], first);
  EXPECT_EQ(list[1].symbol, "NAN");
  // NaN would make an equality check on the whole position fail, so this row is checked field by
  // field.
  EXPECT_TRUE(std::isnan(*list[1].quantity));
  EXPECT_TRUE(std::isnan(*list[1].cost));
  EXPECT_EQ(list[2].uid, "DU7-47");
  EXPECT_EQ(list[2].cost, 6.0);

  // Message 64 cancels the positions subscription. The second wait shows that a read cancels even
  // when it finds nothing for its account.
  ASSERT_TRUE(server.wait_for(64));
  EXPECT_TRUE(ibkr::ibkr_positions(*client, "DU9").value.empty());
  ASSERT_TRUE(server.wait_for(64, 2));
}

TEST(IbkrPositions, BrokenOffKeepsRowsSilentlyAndIsNotWhole) {
  sim::TwsSim server;
  // There is no end marker, so the read keeps waiting until the connection is dropped.
  server.on(61, [](const Fields&) {
    return std::vector<Fields>{msg::position("DU7", stock(42, "AAPL"), "1", "2")};
  });
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  testing::internal::CaptureStderr();
  ibkr::Snapshot<std::vector<tellaro::Position>> read;
  // The read blocks, so it needs its own thread. The main thread looks at the result only after
  // the join.
  std::thread reader([&] { read = ibkr::ibkr_positions(*client, "DU7"); });
  ASSERT_TRUE(server.wait_for(61));
  // Its answer follows the position row on the socket, so the row has been routed by then.
  EXPECT_TRUE(client->managed_accounts());
  server.drop_clients();
  reader.join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(read.value.size(), 1u);
  EXPECT_EQ(read.value[0].symbol, "AAPL");
  EXPECT_TRUE(read.incomplete);
  // Losing the connection after the request went out is a cut and not a refusal, and it leaves
  // stderr to the caller.
  EXPECT_FALSE(read.refused);
}

TEST(IbkrPositions, RefusedRequestWritesOneLine) {
  sim::TwsSim server;
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  // With the connection known to be gone, the next request cannot be sent at all, which is what
  // counts as refused.
  drop_and_wait(server, *client);
  testing::internal::CaptureStderr();
  auto read = ibkr::ibkr_positions(*client, "DU7");
  // The poller's report of a cut list adds nothing: the refusal was said once already.
  ibkr::report_cut_snapshot(read, "positions");
  EXPECT_TRUE(read.value.empty());
  EXPECT_TRUE(read.refused);
  std::string err = testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 can match only at the start, so this tests the prefix. The
  // size check below requires a reason after it, and the newline checks require a single finished
  // line.
  EXPECT_EQ(err.rfind("[ibkr] failed to fetch positions: ", 0), 0u) << err;
  EXPECT_GT(err.size(), std::string("[ibkr] failed to fetch positions: \n").size());
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(err.back(), '\n');
}

// The default state reads as PENDING in the model, which marks an order that has received no
// status record.
msg::SimOpenOrder sim_order(int32_t id, const std::string& state = "PreSubmitted") {
  msg::SimOpenOrder o;
  o.order_id = id;
  o.contract = stock(1, "AAPL");
  o.account = "DU1";
  o.status = state;
  return o;
}

msg::SimOpenOrder order_of(int32_t id, const std::string& account) {
  msg::SimOpenOrder o = sim_order(id);
  o.account = account;
  return o;
}

// The fixed remaining quantity of 2 and price of 101.5 are marks: an order showing them must have
// been joined with a status record.
msg::SimOrderStatus sim_status(int32_t id, const std::string& status, const std::string& filled) {
  msg::SimOrderStatus s;
  s.order_id = id;
  s.status = status;
  s.filled = filled;
  s.remaining = "2";
  s.avg_fill_price = "101.5";
  return s;
}

// TWS answers for every account of the login; the account asked for keeps its own orders and
// those that name no account.
TEST(IbkrOpenOrders, EachOrderOfTheAccountTakesTheLastStatusOfItsId) {
  sim::TwsSim server;
  server.on(16, [](const Fields&) {
    return std::vector<Fields>{
        msg::order_status(sim_status(8, "Submitted", "1")),
        msg::order_status(sim_status(8, "Filled", "5")),  // the later one is used
        msg::open_order(sim_order(7)),
        msg::order_status(sim_status(7, "Filled", "5")),  // TWS's usual order: status after
        msg::error(7, 399, "order notice"),
        msg::open_order(sim_order(8)),
        msg::open_order(order_of(10, "DU2")),
        msg::order_status(sim_status(10, "Filled", "5")),
        msg::open_order(order_of(11, "du1")),  // ids compare exactly
        msg::open_order(order_of(10, "DU2")),  // sent again: still one order left out
        msg::open_order(order_of(13, "DU2")),
        msg::open_order(sim_order(8)),  // sent again: still one order
        msg::open_order(sim_order(9)),  // never gets a status
        msg::open_order(order_of(12, "")),
        msg::open_order_end()};
  });
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  testing::internal::CaptureStderr();
  auto read = ibkr::ibkr_open_orders(*client, "DU1");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The error message for order 7 in the middle of the list is a notice about that order, so it
  // neither ends the list nor marks it as cut.
  EXPECT_EQ(read.incomplete, std::nullopt);
  const auto& orders = read.value.orders;
  ASSERT_EQ(orders.size(), 4u);
  // Order 7 got its status after the open order and order 8 before it, with an earlier status
  // replaced. Both must end up the same, so arrival order does not matter.
  for (int i : {0, 1}) {
    EXPECT_EQ(orders[i].orderId, i == 0 ? "7" : "8");
    EXPECT_EQ(orders[i].status, "FILLED");
    EXPECT_EQ(orders[i].filledQuantity, 5.0);
    EXPECT_EQ(orders[i].remainingQuantity, 2.0);
    EXPECT_EQ(orders[i].averagePrice, 101.5);
    EXPECT_EQ(orders[i].instrument, "AAPL");
  }
  // Order 9 never got a status, so its state comes from the open order itself and the fill fields
  // stay empty.
  EXPECT_EQ(orders[2].orderId, "9");
  EXPECT_EQ(orders[2].status, "PENDING");
  EXPECT_FALSE(orders[2].filledQuantity);
  EXPECT_FALSE(orders[2].averagePrice);
  EXPECT_EQ(orders[3].orderId, "12");
  // Orders of other accounts are counted once each: DU2 has order 10, sent twice, and order 13,
  // which makes 2. Counting messages would give 3.
  EXPECT_EQ(read.value.left_out, (std::vector<tellaro::OrdersLeftOut>{{"DU2", 2}, {"du1", 1}}));
  EXPECT_EQ(received(server, "16"), (std::vector<Fields>{{"16", "1"}}));
}

// An order of `account` placed by API client `client` as order `id`, or in TWS itself (id 0).
msg::SimOpenOrder placed(const std::string& symbol, const std::string& account, int32_t client,
                         int32_t id, int64_t perm_id, const std::string& quantity = "1") {
  msg::SimOpenOrder o = order_of(id, account);
  // All these orders share contract id 7, so the contract cannot help to tell them apart.
  o.contract = stock(7, symbol);
  o.client_id = client;
  o.perm_id = perm_id;
  // The quantity shows which record of an order was kept when the same order is sent twice.
  o.quantity = quantity;
  return o;
}

// Nothing is filled in these statuses, since the tests that use them look only at the status text.
msg::SimOrderStatus progress(int32_t client, int32_t id, int64_t perm_id,
                             const std::string& status) {
  msg::SimOrderStatus s = sim_status(id, status, "0");
  s.client_id = client;
  s.perm_id = perm_id;
  return s;
}

// TWS answers for every API client and every account of the login. An order id is unique only
// within its client, and 0 for an order placed in TWS, which its permId tells apart; a status
// lands on its own order only, and an order sent again is one row. Rows: symbol, quantity and
// status.
TEST(IbkrOpenOrders, EachOrderIsTheOneItsClientAndIdOrItsPermIdName) {
  // The answer leaves out the end marker, which the handler adds.
  struct Case {
    const char* name;
    std::vector<Fields> answer;
    std::vector<std::string> rows;
    std::vector<tellaro::OrdersLeftOut> left_out;
  };
  using msg::open_order;
  using msg::order_status;
  // The cases catch joins on too little. If only id 5 counted, the second case would show MINE as
  // cancelled by another client's status instead of PENDING from its own state. Orders with client
  // 0 and id 0 are told apart by permId alone. A permId of 0 means not known yet and identifies
  // nothing, so ONE and TWO in the last case must not merge. An order sent again takes its new
  // quantity but keeps its place and a status it already had, hence "MINE 3 WORKING" ahead of
  // NEXT.
  const Case cases[] = {
      {"one order id in two accounts, from two clients",
       {open_order(placed("MINE", "DU1", 1, 5, 901)),
        order_status(progress(1, 5, 901, "Submitted")),
        open_order(placed("THEIRS", "DU2", 2, 5, 902)),
        order_status(progress(2, 5, 902, "Cancelled"))},
       {"MINE 1 WORKING"},
       {{"DU2", 1}}},
      {"another client's status ahead of an order of the same id",
       {order_status(progress(2, 5, 902, "Cancelled")),
        open_order(placed("MINE", "DU1", 1, 5, 901))},
       {"MINE 1 PENDING"},
       {}},
      {"two orders placed in TWS, the other account's status last",
       {open_order(placed("MINE", "DU1", 0, 0, 801)),
        order_status(progress(0, 0, 801, "Submitted")),
        open_order(placed("THEIRS", "DU2", 0, 0, 802)),
        order_status(progress(0, 0, 802, "Filled"))},
       {"MINE 1 WORKING"},
       {{"DU2", 1}}},
      {"three orders placed in TWS of another account",
       {open_order(placed("A", "DU2", 0, 0, 701)), open_order(placed("B", "DU2", 0, 0, 702)),
        open_order(placed("C", "DU2", 0, 0, 703)), open_order(placed("A", "DU2", 0, 0, 701))},
       {},
       {{"DU2", 3}}},
      {"an order sent again: its latest record, in its first place",
       {open_order(placed("MINE", "DU1", 1, 5, 901)),
        order_status(progress(1, 5, 901, "Submitted")),
        open_order(placed("NEXT", "DU1", 1, 6, 903)),
        open_order(placed("MINE", "DU1", 1, 5, 901, "3"))},
       {"MINE 3 WORKING", "NEXT 1 PENDING"},
       {}},
      {"an order sent again, then its status: the status joins the latest record",
       {open_order(placed("MINE", "DU1", 1, 5, 901)),
        open_order(placed("MINE", "DU1", 1, 5, 901, "3")),
        order_status(progress(1, 5, 901, "Submitted"))},
       {"MINE 3 WORKING"},
       {}},
      {"two clients' orders of the account with one order id",
       {open_order(placed("ONE", "DU1", 1, 5, 601)), open_order(placed("TWO", "DU1", 2, 5, 602)),
        order_status(progress(1, 5, 601, "Submitted")),
        order_status(progress(2, 5, 602, "Filled"))},
       {"ONE 1 WORKING", "TWO 1 FILLED"},
       {}},
      {"three orders placed in TWS of the account",
       {open_order(placed("A", "DU1", 0, 0, 501)), open_order(placed("B", "DU1", 0, 0, 502)),
        open_order(placed("C", "DU1", 0, 0, 503)), order_status(progress(0, 0, 502, "Filled"))},
       {"A 1 PENDING", "B 1 FILLED", "C 1 PENDING"},
       {}},
      {"two orders of one client whose permId is not known yet",
       {open_order(placed("ONE", "DU1", 1, 5, 0)), open_order(placed("TWO", "DU1", 1, 6, 0)),
        order_status(progress(1, 6, 0, "Filled"))},
       {"ONE 1 PENDING", "TWO 1 FILLED"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TwsSim server;
    server.on(16, [&c](const Fields&) {
      // The answer is copied so that the end marker is not added to the shared table.
      std::vector<Fields> out = c.answer;
      out.push_back(msg::open_order_end());
      return out;
    });
    auto client = connect_client(server, 3);
    ASSERT_TRUE(client);
    testing::internal::CaptureStderr();
    auto read = ibkr::ibkr_open_orders(*client, "DU1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read.incomplete, std::nullopt);
    std::vector<std::string> rows;
    for (const auto& o : read.value.orders) {
      // The g format prints a quantity of 3.0 as 3, as the expected rows are written.
      rows.push_back(fmt::format("{} {:g} {}", o.instrument.value_or("?"), o.quantity.value_or(0),
                                 o.status.value_or("?")));
    }
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(read.value.left_out, c.left_out);
  }
}

// A gateway that stops before the end of a list: each read gives up after its limit with what
// it had, and says why it is not the whole list.
TEST(IbkrSnapshots, ReadWithoutEndIsCutShortKeepingItsRows) {
  sim::TwsSim server;
  server.on(61, [](const Fields&) {
    return std::vector<Fields>{msg::position("DU7", stock(42, "AAPL"), "1", "2")};
  });
  server.on(62, [](const Fields& r) {
    return std::vector<Fields>{msg::account_summary(r[2], "DU7", "NetLiquidation", "5", "USD")};
  });
  server.on(16, [](const Fields&) { return std::vector<Fields>{msg::open_order(sim_order(3))}; });
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  ibkr::Timings timings;
  // The limit appears in the reason text as 0.3 s, so changing it means changing the text below.
  // Each of the three reads waits for its full limit, which makes about 0.9 s in all.
  timings.snapshot_limit = std::chrono::milliseconds(300);
  const std::string cut = "no end of list from TWS within 0.3 s";

  testing::internal::CaptureStderr();
  auto positions = ibkr::ibkr_positions(*client, "DU7", timings);
  auto metrics = ibkr::ibkr_account_metrics(*client, "DU7", timings);
  // Orders are read for DU1 because the order helper uses that account, while the position and
  // summary rows above belong to DU7.
  auto orders = ibkr::ibkr_open_orders(*client, "DU1", timings);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");  // the caller says what it means
  EXPECT_EQ(positions.incomplete, cut);
  ASSERT_EQ(positions.value.size(), 1u);
  EXPECT_EQ(positions.value[0].symbol, "AAPL");
  EXPECT_EQ(metrics.incomplete, cut);
  ASSERT_TRUE(metrics.value);
  EXPECT_EQ(metrics.value->netLiquidation, 5.0);
  EXPECT_EQ(orders.incomplete, cut);
  ASSERT_EQ(orders.value.orders.size(), 1u);
  EXPECT_EQ(orders.value.orders[0].orderId, "3");
  // Running out of time is not a refusal: the requests were sent and partly answered.
  for (bool refused : {positions.refused, metrics.refused, orders.refused}) EXPECT_FALSE(refused);
}

// A gateway that leaves a request unanswered, answers it late or breaks off inside its answer:
// each fetch after the one that gave up takes one whole answer, never the rest of a broken one,
// and none waits for an end marker that will not come. Answers are written as symbols, "END" for
// the end marker and "NOTICE" for an order notice; the gateway sends answers[i] for request i.
TEST(IbkrSnapshots, FetchesAfterOneThatGaveUpTakeWholeAnswers) {
  // The symbols one fetch must return, and whether it must report its list as cut short.
  struct Fetch {
    std::vector<std::string> symbols;
    bool cut = false;
  };
  // The flag open_orders chooses which of the two requests the case runs on. The fetches run one
  // after another on the same client, so what one leaves behind can reach the next.
  struct Case {
    const char* name;
    bool open_orders;
    std::vector<std::vector<std::string>> answers;
    std::vector<Fetch> fetches;
  };
  // When the rest of a broken answer comes late, A2 and its end marker close the old answer and
  // are thrown away, so the second fetch gets B. When the rest never comes, B and its end marker
  // look just like that missing rest. They are thrown away too, the second fetch is cut with no
  // rows, and the third is whole again. If nothing of the first answer arrived, there is no rest
  // to skip, and the next whole answer is taken. A notice alone does not count as the beginning of
  // an answer.
  const Case cases[] = {
      {"first request ignored",
       false,
       {{}, {"B", "END"}, {"C", "END"}},
       {{{}, true}, {{"B"}}, {{"C"}}}},
      // Positions carry no request id: the late answer is the whole answer the second fetch sees
      // first, and its own finds no reader.
      {"first answered late while the second waits",
       false,
       {{}, {"A", "END", "B", "END"}, {"C", "END"}},
       {{{}, true}, {{"A"}}, {{"C"}}}},
      {"first broken off, the rest of its answer late",
       false,
       {{"A1"}, {"A2", "END", "B", "END"}, {"C", "END"}},
       {{{"A1"}, true}, {{"B"}}, {{"C"}}}},
      {"first broken off for good",
       false,
       {{"A1"}, {"B", "END"}, {"C", "END"}},
       {{{"A1"}, true}, {{}, true}, {{"C"}}}},
      {"first open-orders request ignored",
       true,
       {{}, {"B", "END"}, {"C", "END"}},
       {{{}, true}, {{"B"}}, {{"C"}}}},
      {"a notice is no part of an answer",
       true,
       {{"NOTICE"}, {"B", "END"}, {"C", "END"}},
       {{{}, true}, {{"B"}}, {{"C"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TwsSim server;
    std::atomic<std::size_t> requests{0};
    auto answer = [&](const Fields&) {
      std::vector<Fields> out;
      // The counter runs across all fetches of the case, so request i gets answers[i] whichever
      // fetch sent it.
      const std::size_t i = requests++;
      // A request beyond the script gets no answer, so an unexpected extra request cannot receive
      // rows.
      if (i >= c.answers.size()) return out;
      for (const std::string& token : c.answers[i]) {
        // The number comes from the messages already queued, so contracts within one answer have
        // different ids, starting at 1.
        const auto contract = stock(static_cast<int32_t>(out.size()) + 1, token);
        if (token == "END") {
          out.push_back(c.open_orders ? msg::open_order_end() : msg::position_end());
        } else if (token == "NOTICE") {
          out.push_back(msg::error(9, 399, "order notice"));
        } else if (c.open_orders) {
          msg::SimOpenOrder o = sim_order(static_cast<int32_t>(out.size()) + 1);
          o.contract = contract;
          out.push_back(msg::open_order(o));
        } else {
          out.push_back(msg::position("DU7", contract, "1", "2"));
        }
      }
      return out;
    };
    server.on(c.open_orders ? 16 : 61, answer);
    auto client = connect_client(server, 3);
    ASSERT_TRUE(client);
    ibkr::Timings timings;
    // Only the fetches that are expected to be cut should run for the whole limit; the others
    // return at their end marker.
    timings.snapshot_limit = std::chrono::milliseconds(300);
    for (std::size_t i = 0; i < c.fetches.size(); ++i) {
      SCOPED_TRACE("fetch " + std::to_string(i + 1));
      std::vector<std::string> symbols;
      bool cut = false;
      // Both kinds of read are reduced to a symbol list and a cut flag, so one pair of checks
      // serves all cases.
      if (c.open_orders) {
        auto read = ibkr::ibkr_open_orders(*client, "DU1", timings);
        for (const auto& o : read.value.orders) symbols.push_back(o.instrument.value_or("?"));
        cut = read.incomplete.has_value();
      } else {
        auto read = ibkr::ibkr_positions(*client, "DU7", timings);
        for (const auto& p : read.value) symbols.push_back(p.symbol.value_or("?"));
        cut = read.incomplete.has_value();
      }
      EXPECT_EQ(symbols, c.fetches[i].symbols);
      EXPECT_EQ(cut, c.fetches[i].cut);
      // Whatever the gateway sent with that answer has been routed before the next fetch.
      ASSERT_TRUE(client->managed_accounts());
    }
  }
}

TEST(IbkrOpenOrders, EmptyBrokenOffAndRefused) {
  sim::TwsSim server;
  // An end marker with no rows before it is a complete answer: the account has no orders, and
  // nothing is reported as missing.
  server.on(16, [](const Fields&) { return std::vector<Fields>{msg::open_order_end()}; });
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);
  testing::internal::CaptureStderr();
  auto empty = ibkr::ibkr_open_orders(*client, "DU1");
  EXPECT_TRUE(empty.value.orders.empty());
  EXPECT_EQ(empty.incomplete, std::nullopt);

  // Replaces the handler for the next request. Without an end marker, the read stays open until
  // the connection is dropped.
  server.on(16, [](const Fields&) {
    return std::vector<Fields>{msg::open_order(sim_order(1)), msg::open_order(sim_order(2))};
  });
  ibkr::Snapshot<ibkr::OpenOrders> broken;
  std::thread reader([&] { broken = ibkr::ibkr_open_orders(*client, "DU1"); });
  // The count includes the request of the empty read above, so the broken read's request is the
  // second.
  ASSERT_TRUE(server.wait_for(16, 2));
  // The reply comes after the two orders on the same connection, so waiting for it makes sure that
  // the drop cannot overtake them.
  EXPECT_TRUE(client->managed_accounts());
  server.drop_clients();
  reader.join();
  // Reading the captured text also ends the capture, so the refused read below has to start a new
  // one.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(broken.value.orders.size(), 2u);
  EXPECT_EQ(broken.value.orders[1].orderId, "2");
  EXPECT_TRUE(broken.incomplete);

  testing::internal::CaptureStderr();
  // The connection has not come back since the drop, so this request is refused, and it writes a
  // single line with a prefix of its own.
  auto refused = ibkr::ibkr_open_orders(*client, "DU1");
  EXPECT_TRUE(refused.value.orders.empty());
  EXPECT_TRUE(refused.refused);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("[ibkr] failed to fetch open orders: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

}  // namespace
