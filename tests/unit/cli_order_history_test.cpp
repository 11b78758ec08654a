/*
 * Tests the order history command from its parts up to whole runs: the sort and the table, CSV and
 * JSON writers, then the filter that turns arrived orders into an answer, then run_order_history
 * against a fake session. Small builders make the orders, arguments and updates, and most tests
 * loop over a table of named cases. In the run tests, updates sent through fake.sender are in the
 * channel before the run starts, while those given to answer_with arrive in reply to the history
 * request. Both must therefore be set up before the run is called. Results are read from the
 * recorded console texts, the exit code and the calls the fake broker noted.
 */
#include <gtest/gtest.h>

#include "cli_test_support.hpp"
#include "history_filter.hpp"
#include "order_history.hpp"
#include "order_output.hpp"

namespace tellaro::cli {
namespace {

using namespace std::chrono_literals;
using testing::envelope;
using testing::exit_code_of;
using testing::FakeSession;
using testing::orders_update;
using testing::RecordingConsole;

// An absent time and an empty one are different inputs here: std::nullopt leaves the field unset,
// while "" sets it to an empty text. Several cases below depend on that difference.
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

// C and F share one key and keep their input order, which needs a stable sort. G's text is a
// prefix of theirs, so it compares as less. D has no transactionTime and is placed by its
// issueTime, 09:30, between F at 09:00 and B at 10:00. A has no time at all and comes first.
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

// Fills each column that the table and the CSV print, so the tests can change one field at a time
// in a copy and know that the rest is present.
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

// The time column takes the first 19 bytes of the text, which drops the milliseconds and the zone.
// An order without a transactionTime shows its issueTime, and one with neither shows "--".
TEST(OrderOutput, Table) {
  Order only_issue;
  only_issue.issueTime = "2024-01-02T15:04:05.123Z";
  // Absent fields do not all print alike: a missing quantity becomes 0.0, missing prices and
  // filled quantity become "--", and missing texts become "?".
  Order sparse;
  sparse.instrument = "MSFT";
  sparse.status = "NEW";
  // The text before "é" is 18 bytes long and "é" takes bytes 19 and 20. A plain cut at 19 would
  // leave half a character, so the whole character goes and one more space pads the column. The
  // long symbol is printed whole, not cut to its column.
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

// Unlike the table, the CSV keeps the time text uncut, writes prices with four decimals and leaves
// an absent value empty, the quantity included. The sparse row thus still has its ten commas,
// which keeps the columns aligned for a reader.
TEST(OrderOutput, CsvQuotesOnlyWhereNeeded) {
  Order sparse;
  sparse.instrument = "MSFT";
  sparse.status = "NEW";
  Order awkward = full_order();
  awkward.tif = "GTC";  // wins over timeInForce
  // A comma inside a value would otherwise start a new column, so this field is wrapped in quotes.
  awkward.orderChainId = "a,b";
  // A quote inside a value is doubled and the whole field is quoted, giving "said ""no""" in the
  // row.
  awkward.status = "said \"no\"";
  // Half a unit of the fourth decimal: the expected row shows it rounded up to 0.0001, not down to
  // zero.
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
  // The second, empty order shows both the separator between two elements and how unset fields are
  // written.
  std::string json = orders_json({o, Order{}});
  EXPECT_EQ(json.substr(0, 8), "[\n  {\n  ");
  EXPECT_NE(json.find("    \"instrument\": \"AAPL\",\n"), std::string::npos) << json;
  EXPECT_NE(json.find("    \"quantity\": 100.0,\n"), std::string::npos) << json;
  // An unset field is written as null, not left out, so the empty order still opens with its
  // account key.
  EXPECT_NE(json.find("\n  },\n  {\n    \"account\": null,"), std::string::npos) << json;
  EXPECT_EQ(json.substr(json.size() - 7), "\n  }\n]\n");
}

// Fields not named here, such as the account, keep the defaults of the arguments type; a test that
// needs an account sets it afterwards.
command::OrderHistory dates(std::string from, std::string to, std::string output = "table") {
  command::OrderHistory args;
  args.from = std::move(from);
  args.to = std::move(to);
  args.output = std::move(output);
  return args;
}

// OLD is dated inside the range, so only the drain before the request can keep it out. LIVE
// arrives in the answer and is dropped by the range, and the second B is dropped as a repeat. A
// has no time, so it stays and sorts first. That leaves the three orders counted on standard
// error.
TEST(OrderHistoryRun, PrintsTheAnswerOfTheRangeFromEveryOrdersUpdate) {
  FakeSession fake;
  // Queued before the request: drained and ignored.
  fake.sender.send(orders_update("ACC9", {named("OLD", "2024-03-01T00:00:00Z")}));
  Order by_code = named("B", "2024-03-02T10:00:00Z");
  by_code.account = "PA-9";  // the body names the account its own way
  fake.answer_with({
      orders_update("ACC9", {by_code, named("A", std::nullopt)}), update::Idle{},
      orders_update("", {named("C", "2024-03-02T09:00:00Z"),
                         named("LIVE", "2024-07-05T14:00:00Z")}),  // a day after the range
      orders_update("ACC9", {by_code}),                            // B once more
  });
  // The two dates lie on either side of the change to summer time. 15 January starts at 05:00 UTC,
  // but 4 July ends just before 04:00 UTC on the 5th, so one fixed offset for both ends would give
  // a wrong range.
  auto args = dates("2024-01-15", "2024-07-04", "csv");
  args.account = "ACC9";
  RecordingConsole console;
  // In these tests -1 stands for a run that came back without calling exit; failed runs give 1.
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
  // The order of the calls matters: the account has to be switched before the history is
  // requested, or the request would go out for the account that was current before.
  EXPECT_EQ(fake.broker->calls,
            (std::vector<std::string>{"switch ACC9", "history 1705294800000 1720151999999"}));
}

// 1 March 2024 in New York: 05:00:00.000 UTC to 04:59:59.999 UTC the next day.
constexpr HistoryRange kMarch1{1709269200000, 1709355599999};

// Sets the account written in the order's own body, which is separate from the account of the
// message that carried it in ArrivedOrder.
Order in_account(Order o, std::string account) {
  o.account = std::move(account);
  return o;
}

// Orders of messages that name no account.
std::vector<ArrivedOrder> untagged(std::vector<Order> orders) {
  std::vector<ArrivedOrder> out;
  for (Order& o : orders) out.push_back({"", std::move(o)});
  return out;
}

// Appends "v" and the version to the symbol when there is one, so order "v" of version 2 reads
// "vv2".
std::vector<std::string> ids(const std::vector<Order>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) {
    out.push_back(o.instrument.value_or("-") + (o.version ? "v" + std::to_string(*o.version) : ""));
  }
  return out;
}

TEST(OrderHistoryAnswer, KeepsTheOrdersOfTheRangeEachOnce) {
  // The transaction and modification times both lie after the range, yet the order is expected to
  // stay: its creation time is inside and decides.
  Order created_in_range = named("created", "2024-03-04T15:00:00Z");
  created_in_range.createdTime = 1709305200000;   // 2024-03-01T15:00:00Z
  created_in_range.modifiedTime = 1709564400000;  // 2024-03-04T15:00:00Z
  // The only time here is a fill in milliseconds, three days after the range. The order is
  // dropped, which shows that the numeric times count when there is no text time.
  Order filled_after_ms = named("fill-ms", std::nullopt);
  filled_after_ms.lastFillTime = 1709564400000;
  Order version2 = named("v", "2024-03-01T15:00:00Z");
  version2.version = 2;
  Order version3 = version2;
  version3.version = 3;
  // Two orders are repeats only if their whole content agrees. Comparing id and version alone
  // would lose this status change.
  Order cancelled = version3;
  cancelled.status = "CANCELED";  // the same id and version, yet not the same order
  // 1 July 2024 as --from and --to give it: 04:00:00.000 UTC to 03:59:59.999 UTC the next day.
  auto july1 = history_range(dates("2024-07-01", "2024-07-01"), std::chrono::system_clock::now());
  // Stops the test if the dates gave no range, since the table below dereferences july1.
  ASSERT_TRUE(july1);
  // Only one row sets its own range; the others use kMarch1. Offsets are applied before comparing:
  // 23:30-05:00 on 1 March is 04:30 UTC on the 2nd and inside, 00:30-05:00 is 05:30 UTC and
  // outside, and 09:00+09:00 on the 1st is midnight UTC, five hours too early. An issue time that
  // cannot be read keeps the order even though its transaction time is outside, whereas an empty
  // issue time hands the decision to the transaction time.
  const struct {
    const char* name;
    std::vector<Order> arrived;
    std::vector<std::string> kept;
    HistoryRange range = kMarch1;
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
      {"the range's last millisecond is inside it",
       {named("last-ms", "2024-07-02T03:59:59.999Z"), named("next-ms", "2024-07-02T04:00:00.000Z")},
       {"last-ms"},
       *july1},
      {"a time with a zone offset",
       {named("evening", "2024-03-01T23:30:00-05:00"), named("late", "2024-03-02T00:30:00-05:00"),
        named("tokyo", "2024-03-01T09:00:00+09:00")},
       {"evening"}},
      {"no time, an empty one or one that cannot be read: in doubt it stays",
       {named("none", std::nullopt), named("empty", ""), named("words", "yesterday"),
        named("no-zone", "2024-02-01T12:00:00Z", "2024-02-01T12:00:00")},
       {"none", "empty", "words", "no-zone"}},
      {"an empty time says nothing: the other time decides",
       {named("filled-after", "2024-03-05T15:00:00Z", ""),
        named("filled-in", "2024-03-01T15:00:00Z", "")},
       {"filled-in"}},
      {"an identical order comes twice; two versions of one order both stay",
       {version2, version3, version2, cancelled, version3},
       {"vv2", "vv3", "vv3"}},
  };
  for (const auto& c : cases) {
    // With no account asked for, nothing can be left out on account grounds, so the note must stay
    // unset however many orders the range drops.
    auto answer = history_answer(untagged(c.arrived), c.range, std::nullopt);
    EXPECT_EQ(ids(answer.orders), c.kept) << c.name;
    EXPECT_FALSE(answer.note) << c.name;
  }
}

// An order under another account is left out and mentioned in the note, while one from a message
// without an account is kept unless the same order also came under another account only.
TEST(OrderHistoryAnswer, OrdersOfOtherAccountsAreNeverShownAsTheAskedOnes) {
  // Each is judged by the account its push message names; the body's own field is no say.
  ArrivedOrder untagged_one{"", named("untagged", "2024-03-01T15:00:00Z")};
  ArrivedOrder mine{"ACC2", named("mine", "2024-03-01T16:00:00Z")};
  ArrivedOrder theirs{"ACC1", named("theirs", "2024-03-01T17:00:00Z")};
  ArrivedOrder third{"ACC3", named("third", "2024-03-01T18:00:00Z")};
  // Outside the range as well as of another account. It must not be counted in the note, which
  // speaks only of orders that the range would have kept.
  ArrivedOrder theirs_outside{"ACC1", named("theirs-live", "2024-03-09T18:00:00Z")};
  ArrivedOrder mine_by_code{"ACC2", in_account(named("by-code", "2024-03-01T19:00:00Z"), "PA-2")};
  ArrivedOrder theirs_naming_mine{
      "ACC1", in_account(named("body-says-mine", "2024-03-01T20:00:00Z"), "ACC2")};
  // The same order content as mine, but from a message naming no account. It must merge with the
  // tagged copy and not give a second row.
  ArrivedOrder mine_untagged{"", mine.order};
  ArrivedOrder theirs_untagged{"", theirs.order};
  ArrivedOrder theirs_lower_case{"acc2", named("lower-case", "2024-03-01T21:00:00Z")};
  // The note counts distinct orders, not arrivals: theirs, third, theirs gives "2 orders of
  // accounts ACC1, ACC3". If the asked account also sent an order that another account sent, the
  // order is kept and not counted as left out.
  const struct {
    const char* name;
    std::optional<std::string> asked;
    std::vector<ArrivedOrder> arrived;
    std::vector<std::string> kept;
    std::optional<std::string> note;
  } cases[] = {
      {"the asked account answered", "ACC2", {mine, untagged_one}, {"mine", "untagged"}, {}},
      {"only another account's order came besides untagged ones",
       "ACC2",
       {theirs, untagged_one},
       {"untagged"},
       "Left out 1 order of account ACC1: the history asked for is of account ACC2."},
      {"only other accounts' orders came: an empty answer, said",
       "ACC2",
       {theirs, third, theirs},
       {},
       "Left out 2 orders of accounts ACC1, ACC3: the history asked for is of account ACC2."},
      {"a mixed answer keeps the asked account's",
       "ACC2",
       {theirs, mine, untagged_one, theirs_outside, theirs},
       {"mine", "untagged"},
       "Left out 1 order of account ACC1: the history asked for is of account ACC2."},
      {"the message decides, not the account the body writes",
       "ACC2",
       {mine_by_code, theirs_naming_mine},
       {"by-code"},
       "Left out 1 order of account ACC1: the history asked for is of account ACC2."},
      {"ids compare exactly",
       "ACC2",
       {theirs_lower_case, mine},
       {"mine"},
       "Left out 1 order of account acc2: the history asked for is of account ACC2."},
      {"one order under the asked account and under none: one row",
       "ACC2",
       {mine, mine_untagged},
       {"mine"},
       {}},
      {"the same, the untagged copy first", "ACC2", {mine_untagged, mine}, {"mine"}, {}},
      {"another account's order under none too: left out once, whichever came first",
       "ACC2",
       {theirs_untagged, mine, theirs, theirs_untagged},
       {"mine"},
       "Left out 1 order of account ACC1: the history asked for is of account ACC2."},
      {"one order under another account and the asked one: the asked account's",
       "ACC2",
       {theirs, mine_untagged, ArrivedOrder{"ACC2", theirs.order}},
       {"theirs", "mine"},
       {}},
      {"without an account asked for or current, whatever came",
       std::nullopt,
       {theirs, mine},
       {"theirs", "mine"},
       {}},
  };
  for (const auto& c : cases) {
    auto answer = history_answer(c.arrived, kMarch1, c.asked);
    // The kept orders are in order of first arrival, not of time: "theirs" at 17:00 stands before
    // "mine" at 16:00 in the last two cases. Sorting is a separate step.
    EXPECT_EQ(ids(answer.orders), c.kept) << c.name;
    EXPECT_EQ(answer.note, c.note) << c.name;
  }
}

// The history's answer to ORDERS messages as the program reads them: each frame one message,
// {"type":"ORDERS","accountId":ACCOUNT,"body":[BODY]}, ACCOUNT absent when empty.
HistoryAnswer answer_to_messages(const std::vector<std::pair<std::string, std::string>>& messages,
                                 const std::optional<std::string>& asked) {
  std::vector<std::string> frames;
  for (const auto& [account, body] : messages) {
    // Account and body are pasted in as raw JSON without escaping, so they must already be valid
    // there. A body may hold several orders joined by commas, and an empty account leaves out the
    // key itself, not just its value.
    frames.push_back(R"({"type":"ORDERS",)" +
                     (account.empty() ? "" : R"("accountId":")" + account + R"(",)") +
                     R"("body":[)" + body + "]}");
  }
  // One list gathers the orders of all messages in their order of arrival, which lets a repeat be
  // found across two messages.
  std::vector<ArrivedOrder> arrived;
  // The returned vector lives until the loop ends, so its elements can be taken by reference and
  // moved from.
  for (BrokerUpdate& update : testing::updates_of_frames(frames)) {
    if (auto* orders = std::get_if<update::Orders>(&update)) {
      collect_orders(std::move(*orders), arrived);
    }
  }
  return history_answer(std::move(arrived), kMarch1, asked);
}

// Each row as printed: symbol, version when more than one came, and the account it carries.
std::vector<std::string> rows_with_account(const std::vector<Order>& orders) {
  std::vector<std::string> out;
  for (const auto& o : orders) {
    out.push_back(o.instrument.value_or("-") +
                  (o.version ? " v" + std::to_string(*o.version) : "") + " @" +
                  o.account.value_or("-"));
  }
  return out;
}

// Going through the real reader matters because a row can carry the account of its message even
// when the body named none. That added account must not make two copies of one order look
// different, while an account written in the body is part of what was sent and does.
TEST(OrderHistoryAnswer, ARepeatIsTheSameOrderAsThePlatformSentIt) {
  const std::string s1 = R"({"orderId":1,"version":1,"instrument":"S1","status":"FILLED",)"
                         R"("transactionTime":"2024-03-01T15:00:00Z"})";
  const std::string s1_v2 = R"({"orderId":1,"version":2,"instrument":"S1","status":"FILLED",)"
                            R"("transactionTime":"2024-03-01T15:00:00Z"})";
  // Same as s1 apart from the account in the body. Under no account it does not match a plain s1,
  // so both rows stay.
  const std::string s1_naming_acc2 =
      R"({"account":"ACC2","orderId":1,"version":1,"instrument":"S1","status":"FILLED",)"
      R"("transactionTime":"2024-03-01T15:00:00Z"})";
  const std::string s2 =
      R"({"orderId":2,"instrument":"S2","status":"NEW","transactionTime":"2024-03-01T16:00:00Z"})";
  const std::string left_acc1 =
      "Left out 1 order of account ACC1: the history asked for is of account ACC2.";
  // A row takes its account from the best copy: s1 first under no account and then under ACC2
  // prints once as "@ACC2", in its first place, while s2, never tagged, prints "@-".
  const struct {
    const char* name;
    std::optional<std::string> asked;
    std::vector<std::pair<std::string, std::string>> messages;  // account, body
    std::vector<std::string> rows;
    std::optional<std::string> note;
  } cases[] = {
      {"under the asked account, then under none: one row",
       "ACC2",
       {{"ACC2", s1}, {"", s1}},
       {"S1 v1 @ACC2"},
       {}},
      {"under none, then under the asked account: one row, printed as the asked account's",
       "ACC2",
       {{"", s1 + "," + s2}, {"ACC2", s1}},
       {"S1 v1 @ACC2", "S2 @-"},
       {}},
      {"without an account asked for, still one row",
       std::nullopt,
       {{"ACC2", s1}, {"", s1}},
       {"S1 v1 @ACC2"},
       {}},
      {"another account's copy, then one under none: left out, and not shown",
       "ACC2",
       {{"ACC1", s1}, {"", s1}},
       {},
       left_acc1},
      {"the same, the copy under none first", "ACC2", {{"", s1}, {"ACC1", s1}}, {}, left_acc1},
      {"the asked account's copy wins over another's, whichever comes first",
       "ACC2",
       {{"ACC1", s1}, {"", s1}, {"ACC2", s1}, {"ACC1", s1}},
       {"S1 v1 @ACC2"},
       {}},
      {"a body naming its account in both copies: one row",
       "ACC2",
       {{"ACC2", s1_naming_acc2}, {"", s1_naming_acc2}},
       {"S1 v1 @ACC2"},
       {}},
      {"a body naming its account and one naming none are sent apart: two rows",
       std::nullopt,
       {{"ACC2", s1_naming_acc2}, {"", s1}},
       {"S1 v1 @ACC2", "S1 v1 @-"},
       {}},
      {"two versions of one order: two rows",
       "ACC2",
       {{"ACC2", s1}, {"", s1_v2}},
       {"S1 v1 @ACC2", "S1 v2 @-"},
       {}},
  };
  for (const auto& c : cases) {
    auto answer = answer_to_messages(c.messages, c.asked);
    EXPECT_EQ(rows_with_account(answer.orders), c.rows) << c.name;
    EXPECT_EQ(answer.note, c.note) << c.name;
  }
}

Account account_named(std::string id) {
  Account a;
  a.id = std::move(id);
  return a;
}

// The list holds ACC1 and ACC2 whatever is passed; only the current account varies, and
// std::nullopt leaves it unset.
BrokerUpdate accounts_naming(std::optional<std::string> current) {
  update::Accounts accounts;
  accounts.accounts = {account_named("ACC1"), account_named("ACC2")};
  if (current) accounts.current = account_named(*current);
  return accounts;
}

BrokerUpdate switched_to(std::string account) { return update::AccountSwitched{account}; }

// A run of the history of order A, as CSV: it failed with `failure` right after the request,
// printing nothing, or (none) it printed order A alone.
void expect_history_end(int code, const RecordingConsole& console,
                        const std::optional<std::string>& failure, const char* name) {
  // Matching the failure directly after the request line's "(ET)" also shows that no count or
  // other message came between them.
  if (failure) {
    EXPECT_EQ(code, 1) << name;
    EXPECT_EQ(console.out_text, "") << name;
    EXPECT_TRUE(console.err_text.ends_with("(ET)\n" + *failure)) << name << "\n"
                                                                 << console.err_text;
  } else {
    EXPECT_EQ(code, -1) << name << "\n" << console.err_text;
    EXPECT_TRUE(console.err_text.ends_with("1 orders found.\n")) << name << "\n"
                                                                 << console.err_text;
    // The symbol is the second CSV column, so the commas on both sides tell the order's row from
    // the header.
    EXPECT_NE(console.out_text.find(",A,"), std::string::npos) << name;
  }
}

// Words on the current account count whether they come before the request or during the wait, and
// the latest one wins. ACC1 before the request and ACC2 during the wait is accepted; the reverse
// order during the wait is refused.
TEST(OrderHistoryRun, TheSwitchIsJudgedByThePlatformsLastWordOnTheCurrentAccount) {
  const std::string refusal =
      "Failed to switch to account ACC2: the switch did not take: the platform names account "
      "ACC1 current\n";
  const struct {
    const char* name;
    std::optional<std::string> asked;
    std::vector<BrokerUpdate> before_request;  // what the drain empties
    std::vector<BrokerUpdate> during_wait;
    bool refused;
  } cases[] = {
      {"no word: the switch's answer stands", "ACC2", {}, {}, false},
      {"the platform answers at once, before the request", "ACC2", {switched_to("ACC1")}, {}, true},
      {"an early word overtaken by a later one",
       "ACC2",
       {switched_to("ACC1")},
       {accounts_naming("ACC2")},
       false},
      {"the last word counts", "ACC2", {}, {accounts_naming("ACC2"), switched_to("ACC1")}, true},
      {"the accounts list names the old account", "ACC2", {}, {accounts_naming("ACC1")}, true},
      {"a list with no current account and a switch naming none say nothing",
       "ACC2",
       {accounts_naming("ACC2")},
       {accounts_naming(std::nullopt), switched_to("")},
       false},
      {"without --account none of this applies",
       std::nullopt,
       {switched_to("ACC1")},
       {switched_to("ACC3")},
       false},
  };
  for (const auto& c : cases) {
    FakeSession fake;
    // These must be in the channel before the run starts. The run drains them ahead of its request
    // but still has to remember what they said about the current account.
    for (const auto& update : c.before_request) fake.sender.send(update);
    std::vector<BrokerUpdate> during = c.during_wait;
    // A matching order arrives in each case, so a refused run had something to print, and its
    // empty standard output shows that the account is judged before printing.
    during.push_back(orders_update("", {named("A", "2024-03-01T15:00:00Z")}));
    fake.answer_with(during);
    auto args = dates("2024-03-01", "2024-03-01", "csv");
    args.account = c.asked;
    RecordingConsole console;
    int code = exit_code_of([&] { run_order_history(args, fake.session, console, Waits{}); });
    expect_history_end(code, console, c.refused ? std::optional(refusal) : std::nullopt, c.name);
  }
}

// Bodies as the platform sends them, read as the push reader reads them.
TEST(OrderHistoryRun, AnOrdersMessageThatCouldNotBeReadFailsTheRun) {
  // The closing brace is left off on purpose, so each frame below can either close the order or
  // add one more field first.
  const std::string in_range = R"({"instrument":"A","transactionTime":"2024-03-01T15:00:00Z")";
  const std::string readable = envelope("ORDERS", "\"ACC1\"", "[" + in_range + "}]");
  const std::string unreadable =
      envelope("ORDERS", "\"ACC1\"", "[" + in_range + R"(,"account":30003}])");
  const std::string line =
      "The platform sent an ORDERS message that could not be read: order 1: account: invalid "
      "type: integer `30003`, expected a string\n";
  // A single unreadable ORDERS message fails the run even beside a readable one, since printing
  // the rest would pass off a partial history as complete. Other message types do not matter to
  // this command.
  const struct {
    const char* name;
    std::vector<std::string> frames;
    bool fails;
  } cases[] = {
      {"the history's only ORDERS message", {unreadable}, true},
      {"one readable, one not", {readable, unreadable}, true},
      {"the account written as text",
       {envelope("ORDERS", "\"ACC1\"", "[" + in_range + R"(,"account":"30003"}])")},
       false},
      {"an unreadable POSITIONS message: not the history's data",
       {envelope("POSITIONS", "\"ACC1\"", R"([{"accountId":30003}])"), readable},
       false},
  };
  for (const auto& c : cases) {
    FakeSession fake;
    fake.answer_with(testing::updates_of_frames(c.frames));
    RecordingConsole console;
    const int code = exit_code_of([&] {
      run_order_history(dates("2024-03-01", "2024-03-01", "csv"), fake.session, console, Waits{});
    });
    expect_history_end(code, console, c.fails ? std::optional(line) : std::nullopt, c.name);
  }
}

TEST(OrderHistoryRun, OutputChoiceIsExact) {
  // The names match exactly, with case: "CSV" and an unknown "xml" both give the table and no
  // error.
  const struct {
    const char* output;
    const char* first_line;
  } cases[] = {{"json", "["}, {"csv", "time,symbol"}, {"CSV", "Time "}, {"xml", "Time "}};
  for (const auto& c : cases) {
    FakeSession fake;
    // The time "t" cannot be read, so the order stays in the range and each format has a row to
    // print.
    fake.answer_with({orders_update("A", {named("X", "t")})});
    RecordingConsole console;
    run_order_history(dates("2024-01-15", "2024-01-15", c.output), fake.session, console, Waits{});
    EXPECT_EQ(console.out_text.rfind(c.first_line, 0), 0u) << c.output << "\n" << console.out_text;
  }
}

TEST(OrderHistoryRun, NothingCollectedUntilTheDeadline) {
  FakeSession fake;  // the test keeps a sender: the channel stays open and silent
  Waits waits;
  // Shortens the wait for orders, since the open, silent channel would otherwise hold the test for
  // the full default time.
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
         // Only the account is set, so the dates keep their defaults and the failed switch is the
         // one error this run can report.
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
    // The arguments and the switch are dealt with before the stream is started, so a failure there
    // must leave it untouched.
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
  // The leading newline shows that the failure has a line of its own after the announced range.
  EXPECT_NE(console.err_text.find("\nRequest failed: HTTP error: down\n"), std::string::npos);
}

}  // namespace
}  // namespace tellaro::cli
