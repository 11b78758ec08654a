#include <gtest/gtest.h>

#include "cli_test_support.hpp"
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

TEST(OrderHistoryRun, CollectsEveryOrdersUpdateAfterTheRequest) {
  FakeSession fake;
  // Queued before the request: drained and ignored.
  fake.sender.send(orders_update("ACC", {named("OLD", "2024-01-01T00:00:00Z")}));
  fake.answer_with({
      orders_update("ACC", {named("B", "2024-01-02T10:00:00Z"), named("A", std::nullopt)}),
      update::Idle{},
      orders_update("OTHER", {named("C", "2024-01-02T09:00:00Z")}),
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
      "2024-01-02T09:00:00Z,C,,,,,,,,,\n"
      "2024-01-02T10:00:00Z,B,,,,,,,,,\n");
  EXPECT_EQ(fake.starts, 1);
  EXPECT_EQ(fake.broker->calls,
            (std::vector<std::string>{"switch ACC9", "history 1705294800000 1720151999999"}));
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
