#include <gtest/gtest.h>

#include "cli_test_support.hpp"
#include "history_filter.hpp"
#include "order_history.hpp"
#include "order_output.hpp"

namespace tellaro::cli {
namespace {

using namespace std::chrono_literals;
using testing::exit_code_of;
using testing::FakeSession;
using testing::orders_update;
using testing::RecordingConsole;

Order named(std::string symbol, std::optional<std::string> transaction_time,
            std::optional<std::string> issue_time = std::nullopt) {
  Order o;
  o.instrument = std::move(symbol);
  o.transactionTime = std::move(transaction_time);
  o.issueTime = std::move(issue_time);
  return o;
}

std::vector<std::string> symbols(const std::vector<Order>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) out.push_back(o.instrument.value_or("-"));
  return out;
}

TEST(OrderOutput, SortIsStableByTimeKeyAsBytes) {
  std::vector<Order> orders = {
      named("B", "2024-01-02T10:00:00Z"),
      named("A", std::nullopt),
      named("C", "2024-01-02T09:00:00Z"),
      named("D", std::nullopt, "2024-01-02T09:30:00Z"),
      named("E", "", "2024-01-01T00:00:00Z"),  // an empty transactionTime still counts
      named("F", "2024-01-02T09:00:00Z"),
      named("G", "2024-01-02T09:00:00"),  // a prefix sorts first
  };
  sort_by_order_time(orders);
  EXPECT_EQ(symbols(orders), (std::vector<std::string>{"A", "E", "G", "C", "F", "D", "B"}));
}

Order full_order() {
  Order o;
  o.transactionTime = "2024-01-02T15:04:05.123Z";
  o.instrument = "AAPL";
  o.side = "BUY";
  o.type = "LIMIT";
  o.status = "FILLED";
  o.quantity = 100;
  o.limitPrice = 187.5;
  o.averagePrice = 187.49;
  o.filledQuantity = 100;
  o.timeInForce = "DAY";
  o.orderChainId = "chain-1";
  return o;
}

TEST(OrderOutput, Table) {
  Order only_issue;
  only_issue.issueTime = "2024-01-02T15:04:05.123Z";
  Order sparse;
  sparse.instrument = "MSFT";
  sparse.status = "NEW";
  Order long_text;
  long_text.transactionTime = "2024-01-02T15:04:0é.123";  // byte 19 ends inside "é"
  long_text.instrument = "VERYLONGSYM";
  EXPECT_EQ(orders_table({full_order(), only_issue, sparse, long_text}),
            "Time                 Symbol     Side     Type      Qty      Limit       Fill   "
            "Filled     Status\n" +
                std::string(96, '-') +
                "\n"
                "2024-01-02T15:04:05  AAPL        BUY    LIMIT    100.0     187.50     187.49    "
                "100.0     FILLED\n"
                "2024-01-02T15:04:05  ?             ?        ?      0.0         --         --      "
                " --          ?\n"
                "--                   MSFT          ?        ?      0.0         --         --      "
                " --        NEW\n"
                "2024-01-02T15:04:0   VERYLONGSYM      ?        ?      0.0         --         -- "
                "      --          ?\n");
}

TEST(OrderOutput, CsvQuotesOnlyWhereNeeded) {
  Order sparse;
  sparse.instrument = "MSFT";
  sparse.status = "NEW";
  Order awkward = full_order();
  awkward.tif = "GTC";  // wins over timeInForce
  awkward.orderChainId = "a,b";
  awkward.status = "said \"no\"";
  awkward.limitPrice = 0.00005;
  EXPECT_EQ(
      orders_csv({full_order(), sparse, awkward}),
      "time,symbol,side,type,status,qty,limit_price,fill_price,filled_qty,tif,order_chain_id\n"
      "2024-01-02T15:04:05.123Z,AAPL,BUY,LIMIT,FILLED,100.0,187.5000,187.4900,100.0,DAY,chain-1\n"
      ",MSFT,,,NEW,,,,,,\n"
      "2024-01-02T15:04:05.123Z,AAPL,BUY,LIMIT,\"said \"\"no\"\"\",100.0,0.0001,187.4900,"
      "100.0,GTC,\"a,b\"\n");
}

TEST(OrderOutput, JsonArrayOfPrettyOrders) {
  Order o;
  o.instrument = "AAPL";
  o.quantity = 100;
  std::string json = orders_json({o, Order{}});
  EXPECT_EQ(json.substr(0, 8), "[\n  {\n  ");
  EXPECT_NE(json.find("    \"instrument\": \"AAPL\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("    \"quantity\": 100.0,\n"), std::string::npos) << json;
  EXPECT_NE(json.find("\n  },\n  {\n    \"account\": null,"), std::string::npos) << json;
  EXPECT_EQ(json.substr(json.size() - 7), "\n  }\n]\n");
}

command::OrderHistory dates(std::string from, std::string to, std::string output = "table") {
  command::OrderHistory args;
  args.from = std::move(from);
  args.to = std::move(to);
  args.output = std::move(output);
  return args;
}

TEST(OrderHistoryRun, PrintsTheAnswerOfTheRangeFromEveryOrdersUpdate) {
  FakeSession fake;
  // Queued before the request: drained and ignored.
  fake.sender.send(orders_update("ACC", {named("OLD", "2024-03-01T00:00:00Z")}));
  fake.answer_with({
      orders_update("ACC", {named("B", "2024-03-02T10:00:00Z"), named("A", std::nullopt)}),
      update::Idle{},
      orders_update("OTHER", {named("C", "2024-03-02T09:00:00Z"),
                              named("LIVE", "2024-07-05T14:00:00Z")}),  // a day after the range
      orders_update("ACC", {named("B", "2024-03-02T10:00:00Z")}),       // B once more
  });
  auto args = dates("2024-01-15", "2024-07-04", "csv");
  args.account = "ACC9";
  RecordingConsole console;
  EXPECT_EQ(exit_code_of([&] { run_order_history(args, fake.session, console, Waits{}); }), -1);
  EXPECT_EQ(console.err_text,
            "Switched to account ACC9\n"
            "Requesting order history: 2024-01-15 05:00:00 UTC to 2024-07-05 03:59:59.999 UTC "
            "(ET)\n"
            "3 orders found.\n");
  EXPECT_EQ(
      console.out_text,
      "time,symbol,side,type,status,qty,limit_price,fill_price,filled_qty,tif,order_chain_id\n"
      ",A,,,,,,,,,\n"
      "2024-03-02T09:00:00Z,C,,,,,,,,,\n"
      "2024-03-02T10:00:00Z,B,,,,,,,,,\n");
  EXPECT_EQ(fake.starts, 1);
  EXPECT_EQ(fake.broker->calls,
            (std::vector<std::string>{"switch ACC9", "history 1705294800000 1720151999999"}));
}

// 1 March 2024 in New York: 05:00:00.000 UTC to 04:59:59.999 UTC the next day.
constexpr HistoryRange kMarch1{1709269200000, 1709355599999};

Order in_account(Order o, std::string account) {
  o.account = std::move(account);
  return o;
}

std::vector<std::string> ids(const std::vector<Order>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) {
    out.push_back(o.instrument.value_or("-") + (o.version ? "v" + std::to_string(*o.version) : ""));
  }
  return out;
}

TEST(OrderHistoryAnswer, KeepsTheOrdersOfTheRangeEachOnce) {
  Order created_in_range = named("created", "2024-03-04T15:00:00Z");
  created_in_range.createdTime = 1709305200000;   // 2024-03-01T15:00:00Z
  created_in_range.modifiedTime = 1709564400000;  // 2024-03-04T15:00:00Z
  Order filled_after_ms = named("fill-ms", std::nullopt);
  filled_after_ms.lastFillTime = 1709564400000;
  Order version2 = named("v", "2024-03-01T15:00:00Z");
  version2.version = 2;
  Order version3 = version2;
  version3.version = 3;
  Order cancelled = version3;
  cancelled.status = "CANCELED";  // the same id and version, yet not the same order
  const struct {
    const char* name;
    std::vector<Order> arrived;
    std::vector<std::string> kept;
  } cases[] = {
      {"an order of another day comes during the wait",
       {named("in", "2024-03-01T15:00:00Z"), named("before", "2024-02-28T15:00:00Z"),
        named("after", "2024-03-05T15:00:00Z")},
       {"in"}},
      {"issued inside the range, filled after it",
       {named("issued", "2024-03-04T15:00:00Z", "2024-03-01T20:00:00Z"), created_in_range,
        filled_after_ms},
       {"issued", "created"}},
      {"the range's edges, to the millisecond a text can say",
       {named("last-second", "2024-03-02T04:59:59Z"), named("next-day", "2024-03-02T05:00:00Z"),
        named("last-ms-before", "2024-03-01T04:59:59.999Z"),
        named("first-ms", "2024-03-01T05:00:00.000Z")},
       {"last-second", "first-ms"}},
      {"a time with a zone offset",
       {named("evening", "2024-03-01T23:30:00-05:00"), named("late", "2024-03-02T00:30:00-05:00"),
        named("tokyo", "2024-03-01T09:00:00+09:00")},
       {"evening"}},
      {"no time, an empty one or one that cannot be read: in doubt it stays",
       {named("none", std::nullopt), named("empty", ""), named("words", "yesterday"),
        named("no-zone", "2024-02-01T12:00:00Z", "2024-02-01T12:00:00")},
       {"none", "empty", "words", "no-zone"}},
      {"an identical order comes twice; two versions of one order both stay",
       {version2, version3, version2, cancelled, version3},
       {"vv2", "vv3", "vv3"}},
  };
  for (const auto& c : cases) {
    auto answer = history_answer(c.arrived, kMarch1, std::nullopt);
    ASSERT_TRUE(answer) << c.name;
    EXPECT_EQ(ids(answer->orders), c.kept) << c.name;
    EXPECT_FALSE(answer->note) << c.name;
  }
}

TEST(OrderHistoryAnswer, OrdersOfOtherAccountsAreNeverShownAsTheAskedOnes) {
  Order untagged = named("untagged", "2024-03-01T15:00:00Z");
  Order mine = in_account(named("mine", "2024-03-01T16:00:00Z"), "ACC2");
  Order theirs = in_account(named("theirs", "2024-03-01T17:00:00Z"), "ACC1");
  Order third = in_account(named("third", "2024-03-01T18:00:00Z"), "ACC3");
  Order theirs_outside = in_account(named("theirs-live", "2024-03-09T18:00:00Z"), "ACC1");
  const struct {
    const char* name;
    std::optional<std::string> asked;
    std::vector<Order> arrived;
    std::vector<std::string> kept;
    std::optional<std::string> note;
    std::optional<std::string> failure;
    bool switched = true;  // to the account asked for; otherwise it is the current one
  } cases[] = {
      {"the asked account answered", "ACC2", {mine, untagged}, {"mine", "untagged"}, {}, {}},
      {"another account answered: the switch did not take",
       "ACC2",
       {theirs, untagged},
       {},
       {},
       "Failed to switch to account ACC2: the switch did not take: the orders that came are of "
       "account ACC1"},
      {"two other accounts answered",
       "ACC2",
       {theirs, third, theirs},
       {},
       {},
       "Failed to switch to account ACC2: the switch did not take: the orders that came are of "
       "accounts ACC1, ACC3"},
      {"a mixed answer keeps the asked account's",
       "ACC2",
       {theirs, mine, untagged, theirs_outside, theirs},
       {"mine", "untagged"},
       "Left out 1 order of account ACC1: the history asked for is of account ACC2.",
       {}},
      {"without an account asked for or current, whatever came",
       std::nullopt,
       {theirs, mine},
       {"theirs", "mine"},
       {},
       {}},
      {"the current account: others left out, never a failure",
       "ACC2",
       {theirs, untagged},
       {"untagged"},
       "Left out 1 order of account ACC1: the history asked for is of account ACC2.",
       {},
       false},
  };
  for (const auto& c : cases) {
    auto answer = history_answer(c.arrived, kMarch1, c.asked, c.switched);
    if (c.failure) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error(), *c.failure) << c.name;
      continue;
    }
    ASSERT_TRUE(answer) << c.name << ": " << answer.error();
    EXPECT_EQ(ids(answer->orders), c.kept) << c.name;
    EXPECT_EQ(answer->note, c.note) << c.name;
  }
}

TEST(OrderHistoryRun, OutputChoiceIsExact) {
  const struct {
    const char* output;
    const char* first_line;
  } cases[] = {{"json", "["}, {"csv", "time,symbol"}, {"CSV", "Time "}, {"xml", "Time "}};
  for (const auto& c : cases) {
    FakeSession fake;
    fake.answer_with({orders_update("A", {named("X", "t")})});
    RecordingConsole console;
    run_order_history(dates("2024-01-15", "2024-01-15", c.output), fake.session, console, Waits{});
    EXPECT_EQ(console.out_text.rfind(c.first_line, 0), 0u) << c.output << "\n" << console.out_text;
  }
}

TEST(OrderHistoryRun, NothingCollectedUntilTheDeadline) {
  FakeSession fake;  // the test keeps a sender: the channel stays open and silent
  Waits waits;
  waits.order_history = 30ms;
  RecordingConsole console;
  run_order_history(dates("2024-01-15", "2024-01-15"), fake.session, console, waits);
  EXPECT_EQ(console.out_text, "");
  EXPECT_EQ(console.err_text,
            "Requesting order history: 2024-01-15 05:00:00 UTC to 2024-01-16 04:59:59.999 UTC "
            "(ET)\n"
            "No orders found for the specified date range.\n");
}

TEST(OrderHistoryRun, FailuresEndTheRunBeforeTheStream) {
  const struct {
    command::OrderHistory args;
    bool switch_fails;
    const char* err;
  } cases[] = {
      {dates("2024-02-30", "2024-03-01"), false,
       "Invalid date '2024-02-30': input is out of range (expected YYYY-MM-DD)\n"},
      {dates("2024-03-01", "15/01/2024"), false,
       "Invalid date '15/01/2024': input contains invalid characters\n"},
      {[] {
         command::OrderHistory a;
         a.account = "NOPE";
         return a;
       }(),
       true, "Failed to switch to account NOPE: HTTP error: refused\n"},
  };
  for (const auto& c : cases) {
    FakeSession fake;
    if (c.switch_fails) fake.broker->switch_reply = BrokerError::http("refused");
    RecordingConsole console;
    EXPECT_EQ(exit_code_of([&] { run_order_history(c.args, fake.session, console, Waits{}); }), 1);
    EXPECT_EQ(console.err_text, c.err);
    EXPECT_EQ(console.out_text, "");
    EXPECT_EQ(fake.starts, 0);
  }
}

TEST(OrderHistoryRun, RefusedRequestEndsTheRun) {
  FakeSession fake;
  fake.broker->history_reply = BrokerError::http("down");
  RecordingConsole console;
  EXPECT_EQ(exit_code_of([&] {
              run_order_history(dates("2024-01-15", "2024-01-15"), fake.session, console, Waits{});
            }),
            1);
  EXPECT_NE(console.err_text.find("\nRequest failed: HTTP error: down\n"), std::string::npos);
}

}  // namespace
}  // namespace tellaro::cli
