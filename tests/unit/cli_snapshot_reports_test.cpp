/*
 * Checks the exact text that the snapshot reports print for a BrokerState, and which of the two
 * streams it goes to. Most tests fill the state by hand; the one about unreadable messages builds
 * it from push frames, so parsing and applying updates are exercised as well. The print functions
 * take the state and a RecordingConsole, whose recorded text is then compared. Where a report is
 * expected to write a diagnostic, the test makes its own console, because the shared helper
 * insists on an empty error stream. A report that fails leaves by an exception, which has to be
 * caught before the streams can be compared.
 */
#include <gtest/gtest.h>

#include "cli_test_support.hpp"
#include "snapshot_reports.hpp"

namespace tellaro::cli {
namespace {

using testing::envelope;
using testing::RecordingConsole;

// For reports expected to succeed without a diagnostic: text on the error stream fails the test
// even if the returned output matches. It does not catch ExitCalled, so a report that ends the
// program fails the test too.
template <class Print>
std::string printed(const BrokerState& state, Print print) {
  RecordingConsole console;
  print(state, console);
  EXPECT_EQ(console.err_text, "");
  return console.out_text;
}

// Passing nullopt leaves the field unset, which the reports show differently from a value: a
// missing code prints as (?), while a missing paper flag prints as Live, just as false does.
Account account(std::string id, std::optional<std::string> code, std::optional<bool> paper) {
  Account a;
  a.id = std::move(id);
  a.account_code = std::move(code);
  a.paper_money = paper;
  return a;
}

TEST(SnapshotReports, Status) {
  BrokerState bare;
  // With no current account and no metrics, their lines are left out entirely, but the two counts
  // are still printed as 0.
  EXPECT_EQ(printed(bare, print_status), "=== Account Status ===\n\nPositions: 0\nOrders:    0\n");

  BrokerState full;
  full.current_account = account("ACC1", std::nullopt, std::nullopt);
  full.current_account->currency = "USD";
  // The metrics block depends on this optional being set, so it has to be engaged before its
  // fields are assigned.
  full.metrics = AccountMetrics{};
  full.metrics->equity = -12.5;
  full.metrics->cashWithoutLoan = 1234567.891;
  // 0.125 is stored exactly and lies halfway between 0.12 and 0.13; the tie goes to the even
  // digit, giving 0.12.
  full.metrics->openPl = 0.125;
  full.metrics->netLiquidation = 99;  // not shown
  // Default-made entries are enough here, since the status report shows how many positions and
  // orders there are and nothing of their contents.
  full.positions.resize(2);
  full.orders.resize(3);
  EXPECT_EQ(printed(full, print_status),
            "=== Account Status ===\n"
            "Account:  ACC1 (?)\n"
            "Type:     Live\n"
            "Currency: USD\n"
            "\n"
            "--- Metrics ---\n"
            "Equity:                -12.50\n"
            "Cash Balance:      1234567.89\n"
            "Open P&L:                0.12\n"
            "\n"
            "Positions: 2\n"
            "Orders:    3\n");

  BrokerState paper;
  // No currency is set on this account, so the Currency line is absent rather than printed empty.
  paper.current_account = account("D1", "C-1", true);
  EXPECT_EQ(printed(paper, print_status),
            "=== Account Status ===\nAccount:  D1 (C-1)\nType:     Paper\n\nPositions: 0\n"
            "Orders:    0\n");
}

TEST(SnapshotReports, Positions) {
  BrokerState state;
  EXPECT_EQ(printed(state, print_positions), "No open positions.\n");

  Position named;
  named.symbol = "AAPL";
  named.quantity = 100;
  named.cost = 15000.456;
  named.costBasis = -0.5;
  // Without a symbol the report falls back to the code in the position key. The next two positions
  // have a key without a code and no key at all, and both end up as a question mark.
  Position by_code;
  by_code.positionKey = PositionKey{"id", "MSFT"};
  Position no_code;
  no_code.positionKey = PositionKey{"id", std::nullopt};
  Position nothing;
  Position wide;
  // Twelve characters overflow the symbol column of 10. The symbol is not cut; the rest of the row
  // moves right by 2, so the quantity ends at column 21 instead of 19.
  wide.symbol = "ABCDEFGHIJKL";
  // -2.25 is an exact tie at one decimal and rounds to the even digit, so -2.2 is printed and not
  // -2.3.
  wide.quantity = -2.25;
  state.positions = {named, by_code, no_code, nothing, wide};
  EXPECT_EQ(printed(state, print_positions),
            "Symbol          Qty         Cost   Cost Basis\n"
            "----------------------------------------------\n"
            "AAPL          100.0     15000.46        -0.50\n"
            "MSFT            0.0         0.00         0.00\n"
            "?               0.0         0.00         0.00\n"
            "?               0.0         0.00         0.00\n"
            "ABCDEFGHIJKL     -2.2         0.00         0.00\n");
}

TEST(SnapshotReports, Orders) {
  BrokerState state;
  EXPECT_EQ(printed(state, print_orders), "No pending orders.\n");

  Order legged;
  legged.instrument = "AAPL";
  legged.side = "BUY";
  legged.type = "LIMIT";
  legged.status = "WORKING";
  legged.quantity = 999;  // the leg's figures win
  legged.legs = std::vector<OrderLeg>{OrderLeg{}};
  legged.legs->front().quantity = 10;
  legged.legs->front().price = 187.255;  // stored just below the tie
  // The copy keeps the order's quantity of 999, yet its row shows 0.0 and 0.00: once a leg exists,
  // its missing figures are not filled in from the order.
  Order leg_without_numbers = legged;
  leg_without_numbers.legs->front() = OrderLeg{};
  // The list of legs is present but has no first element, so the report must test for emptiness
  // before reading one. The row shows zeros, and a question mark for each missing text.
  Order empty_legs;
  empty_legs.legs = std::vector<OrderLeg>{};
  // No legs (as Interactive Brokers sends them): the order's own quantity and limit price.
  Order no_legs;
  // Seven characters but nine bytes. Padding has to count characters, or this row would be two
  // columns short of the others.
  no_legs.instrument = "Ünïcode";
  no_legs.quantity = 5;
  no_legs.limitPrice = 12.5;
  state.orders = {legged, leg_without_numbers, empty_legs, no_legs};
  EXPECT_EQ(printed(state, print_orders),
            "Symbol       Side     Type      Qty      Price     Status\n"
            "---------------------------------------------------------\n"
            "AAPL          BUY    LIMIT     10.0     187.25    WORKING\n"
            "AAPL          BUY    LIMIT      0.0       0.00    WORKING\n"
            "?               ?        ?      0.0       0.00          ?\n"
            "Ünïcode         ?        ?      5.0      12.50          ?\n");
}

// Both reports that show the open orders say, in one line each, whose orders were left out;
// the account texts are the server's.
TEST(SnapshotReports, OrdersLeftOutAreSaid) {
  BrokerState state;
  state.current_account = account("DF1", std::nullopt, true);
  // Pairs of an account and how many of its orders were left out. The line gives the sum, 2 + 1 =
  // 3, and names the accounts in this order, with the escape sequence in the second one made
  // visible.
  state.orders_left_out = {{"DU2", 2}, {"DU3\x1b[2J", 1}};
  const std::string line =
      "Left out 3 open orders of accounts DU2, DU3\\x1b[2J: the orders shown are of account "
      "DF1; [account] id in the config chooses another.\n";
  // Both functions have the same signature, so the braced list deduces to one pointer type and the
  // loop can run them in turn.
  for (auto print : {print_orders, print_status}) {
    RecordingConsole console;
    print(state, console);
    EXPECT_EQ(console.err_text, line);
  }
  // One order of one account switches both nouns to the singular: order and account instead of
  // orders and accounts.
  state.orders_left_out = {{"DU2", 1}};
  RecordingConsole console;
  // The notice goes to the error stream and does not replace the usual text: with no orders to
  // show, the output still says so.
  print_orders(state, console);
  EXPECT_EQ(console.out_text, "No pending orders.\n");
  EXPECT_EQ(console.err_text,
            "Left out 1 open order of account DU2: the orders shown are of account DF1; "
            "[account] id in the config chooses another.\n");
}

// A report fails on a message of the data it shows that could not be read, read from frames
// as the initial read reads them; a message of other data, or of another account, changes
// nothing, and neither does the same message with the account written as text.
TEST(SnapshotReports, UnreadableMessagesOfTheDataShownFailTheReport) {
  using Print = void (*)(const BrokerState&, Console&);
  // envelope inserts this argument as raw JSON, so the quotes belong to the value. That also lets
  // a case pass null for a message that names no account.
  const std::string acc1 = "\"ACC1\"";
  const std::string orders = envelope("ORDERS", acc1, R"([{"instrument":"AAPL"}])");
  // The first entry is readable and the second has a number where a string is required. One bad
  // entry makes the whole message unreadable, and the reason counts entries from 1, hence order 2
  // in the expected text.
  const std::string bad_orders =
      envelope("ORDERS", acc1, R"([{"instrument":"AAPL"},{"account":30003}])");
  const std::string bad_positions = envelope("POSITIONS", acc1, R"([{"accountId":30003}])");
  const std::string orders_line =
      "The platform sent an ORDERS message that could not be read: order 2: account: invalid "
      "type: integer `30003`, expected a string\n";
  // A case either fails with err on the error stream and exit code 1, or succeeds with err empty
  // and shows somewhere in the output. The pairs that differ by a quoted 30003 show that the type
  // of the value decides, not its digits.
  const struct {
    const char* name;
    Print print;
    std::vector<std::string> frames;
    std::string err;  // empty: the report as usual, showing `shows`
    std::string shows = "";
  } cases[] = {
      {"orders", print_orders, {bad_orders}, orders_line},
      {"orders, a message naming no account: it may be the account's",
       print_orders,
       {orders, envelope("ORDERS", "null", R"([{"instrument":"AAPL"},{"account":30003}])")},
       orders_line},
      {"orders, the account as text",
       print_orders,
       {envelope("ORDERS", acc1, R"([{"instrument":"AAPL"},{"account":"30003"}])")},
       "",
       "AAPL"},
      {"orders, beside an unreadable POSITIONS message",
       print_orders,
       {orders, bad_positions},
       "",
       "AAPL"},
      {"orders, another account's unreadable message",
       print_orders,
       {orders, envelope("ORDERS", "\"ACC2\"", R"([{"account":30003}])")},
       "",
       "AAPL"},
      {"positions",
       print_positions,
       {bad_positions},
       "The platform sent a POSITIONS message that could not be read: position 1: accountId: "
       "invalid type: integer `30003`, expected a string\n"},
      {"positions, the account as text",
       print_positions,
       {envelope("POSITIONS", acc1, R"([{"accountId":"30003","symbol":"AAPL"}])")},
       "",
       "AAPL"},
      {"status, metrics",
       print_status,
       {orders, envelope("ACCOUNT_METRICS", acc1, R"({"allMetrics":{"equity":"1"}})")},
       "The platform sent an ACCOUNT_METRICS message that could not be read: allMetrics: "
       "equity: invalid type: string \"1\", expected f64\n"},
      {"status, orders", print_status, {bad_orders}, orders_line},
      {"status, positions",
       print_status,
       {orders, bad_positions},
       "The platform sent a "
       "POSITIONS message that could not be read: position 1: accountId: invalid type: integer "
       "`30003`, expected a string\n"},
      {"locate list",
       print_locate_list,
       {envelope("SHORT_LOCATE_ORDER", acc1, R"([{"orderId":7,"accountId":30003}])")},
       "The platform sent a SHORT_LOCATE_ORDER message that could not be read: locate order 1: "
       "accountId: invalid type: integer `30003`, expected a string\n"},
      {"locate list, the account as text",
       print_locate_list,
       {envelope("SHORT_LOCATE_ORDER", acc1,
                 R"([{"orderId":7,"accountId":"ACC1","symbol":"XYZ"}])")},
       "",
       "XYZ"},
      {"locate destinations",
       print_locate_destinations,
       {envelope("SHORT_LOCATE_DESTINATIONS", acc1, R"({"destinationCodes":null})")},
       "The platform sent a SHORT_LOCATE_DESTINATIONS message that could not be read: "
       "destinationCodes: invalid type: unit value, expected a sequence\n"},
      {"the platform's text in the reason is escaped",
       print_orders,
       {envelope("ORDERS", acc1, R"([{"version":"\u001b[2J"}])")},
       "The platform sent an ORDERS message that could not be read: order 1: version: invalid "
       "type: string \"\\u{1b}[2J\", expected i64\n"},
  };
  // Makes ACC1 the current account. Without it there would be nothing to tell a message of ACC2
  // from one that concerns the report.
  const std::string current =
      envelope("ACCOUNTS", "null",
               R"({"currentAccount":{"id":"ACC1"},"availableAccounts":[{"id":"ACC1"}]})");
  for (const auto& c : cases) {
    // The account frame has to come first because updates are applied in order, and the later
    // messages are judged against the account it sets.
    std::vector<std::string> frames = {current};
    frames.insert(frames.end(), c.frames.begin(), c.frames.end());
    const BrokerState state = testing::snapshot_of(frames);
    RecordingConsole console;
    // A failing report throws through print, so the code is taken here; -1 means it returned
    // normally.
    const int code = testing::exit_code_of([&] { c.print(state, console); });
    EXPECT_EQ(console.err_text, c.err) << c.name;
    if (c.err.empty()) {
      EXPECT_EQ(code, -1) << c.name;
      EXPECT_NE(console.out_text.find(c.shows), std::string::npos) << c.name << "\n"
                                                                   << console.out_text;
    } else {
      EXPECT_EQ(code, 1) << c.name;
      // A failed report must leave the output empty, so the check for unreadable data has to come
      // before the first line is printed.
      EXPECT_EQ(console.out_text, "") << c.name;
    }
  }
}

TEST(SnapshotReports, Accounts) {
  BrokerState state;
  // Unlike the other listings, this one has no sentence for an empty list and prints its heading
  // alone.
  EXPECT_EQ(printed(state, print_accounts), "=== Accounts ===\n");

  Account a = account("A1", "CODE1", true);
  a.trade_asset_types = std::vector<std::string>{"STOCK", "OPTION"};
  Account b = account("B2", std::nullopt, std::nullopt);
  Account c = account("C3", "X", false);
  state.accounts = {a, b, c};
  EXPECT_EQ(printed(state, print_accounts),
            "=== Accounts ===\n"
            "  A1 (CODE1) - Paper STOCK, OPTION\n"
            "  B2 (?) - Live \n"
            "  C3 (X) - Live \n");
  // The marker follows the current account's entry in the list. B2 has no asset types, so the
  // space after Live stays and the marker adds its own, which gives the two spaces expected below.
  state.current_account = b;
  EXPECT_EQ(printed(state, print_accounts),
            "=== Accounts ===\n"
            "  A1 (CODE1) - Paper STOCK, OPTION\n"
            "  B2 (?) - Live  *\n"
            "  C3 (X) - Live \n");
}

TEST(SnapshotReports, LocateListings) {
  BrokerState state;
  EXPECT_EQ(printed(state, print_locate_destinations), "No short locate destinations available.\n");
  EXPECT_EQ(printed(state, print_locate_list), "No short locate requests.\n");

  state.short_locate_destinations = {"LOCATE1", "ARCA"};
  EXPECT_EQ(printed(state, print_locate_destinations),
            "=== Short Locate Destinations ===\n  LOCATE1\n  ARCA\n");

  ShortLocateRequest quoted;
  // Sixteen characters, cut to the first 12 so that the columns after it stay in place.
  quoted.id = "0123456789ABCDEF";
  quoted.symbol = "GME";
  quoted.requested_quantity = 500;
  quoted.status = ShortLocateStatus::Quoted;
  // The first three values fill AvailQty, Rate/Share and TotalCost; the time does not appear in
  // the table.
  quoted.quote = ShortLocateQuote{400, 0.0125, 12.5, "2024-01-15T16:00:00Z"};
  ShortLocateRequest pending;
  // The cut goes by bytes and the padding by characters: 12 bytes hold six of these letters, which
  // are then padded with six spaces to fill the column.
  pending.id = "ééééééé";  // 14 bytes: the cut keeps whole characters
  pending.symbol = "AMC";
  // No status or quote is set: the request prints as Pending, and the three quote columns show
  // dashes rather than zeros.
  pending.requested_quantity = 10;
  state.short_locate_requests = {quoted, pending};
  EXPECT_EQ(printed(state, print_locate_list),
            "ID           Symbol     ReqQty     Status     AvailQty   Rate/Share  TotalCost\n"
            "----------------------------------------------------------------------------\n"
            "0123456789AB GME           500     Quoted          400       0.0125      12.50\n"
            "éééééé       AMC            10    Pending           --           --         --\n");
}

// Whose requests the list shows is the platform's word on each request, judged exactly.
TEST(SnapshotReports, LocateListShowsTheCurrentAccountsRequests) {
  auto pending = [](std::string id) {
    ShortLocateRequest r;
    r.id = std::move(id);
    r.symbol = "GME";
    r.requested_quantity = 5;
    return r;
  };
  // Builds the expected row independently of the report. The ids used here have two characters, so
  // resize pads them to the column width of 12 and cuts nothing.
  auto row = [](std::string id) {
    id.resize(12, ' ');
    return id + " GME             5    Pending           --           --         --\n";
  };
  const std::string head =
      "ID           Symbol     ReqQty     Status     AvailQty   Rate/Share  TotalCost\n" +
      std::string(76, '-') + "\n";
  using Named = std::vector<std::pair<std::string, std::string>>;  // request id, account
  // Accounts are named once each, in the order their first left-out request comes: ACC2, acc1,
  // ACC2 and a fourth give three names but a count of 4. Since acc1 is not ACC1, ids are compared
  // with case.
  const struct {
    const char* name;
    std::optional<std::string> current;
    Named named;  // the requests L1, L2, L3 and L4 come in this order; the others name none
    std::vector<std::string> shown;
    std::string err;
  } cases[] = {
      {"another account's request beside one naming none and one of the current account",
       "ACC1",
       {{"L1", "ACC2"}, {"L3", "ACC1"}},
       {"L2", "L3", "L4"},
       "Left out 1 short locate request of account ACC2: the requests shown are of account "
       "ACC1.\n"},
      {"two requests of one other account",
       "ACC1",
       {{"L1", "ACC2"}, {"L4", "ACC2"}},
       {"L2", "L3"},
       "Left out 2 short locate requests of account ACC2: the requests shown are of account "
       "ACC1.\n"},
      {"several accounts, the case of an id counting",
       "ACC1",
       {{"L1", "ACC2"}, {"L2", "acc1"}, {"L3", "ACC2"}, {"L4", "AC\x1b[2J"}},
       {},
       "Left out 4 short locate requests of accounts ACC2, acc1, AC\\x1b[2J: the requests "
       "shown are of account ACC1.\n"},
      {"no account current: only those naming none",
       std::nullopt,
       {{"L2", "ACC1"}, {"L3", "ACC2"}},
       {"L1", "L4"},
       "Left out 2 short locate requests of accounts ACC1, ACC2: no account is current, so the "
       "requests shown are those that name none.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BrokerState state;
    // With no account set, the optional stays empty and requests that name an account are all left
    // out, whichever account it is.
    if (c.current) state.current_account = account(*c.current, std::nullopt, true);
    for (const char* id : {"L1", "L2", "L3", "L4"})
      state.short_locate_requests.push_back(pending(id));
    // Requests without an entry here name no account and are shown. In the first case L1 belongs
    // to ACC2 and is left out, L3 matches ACC1, and L2 and L4 have no entry, so three rows remain.
    for (const auto& [id, named] : c.named) state.short_locate_accounts[id] = {named};
    // When all four requests are left out, the output is the same sentence as for an empty list,
    // without a table heading; the error stream tells the difference.
    std::string out = "No short locate requests.\n";
    if (!c.shown.empty()) {
      out = head;
      for (const std::string& id : c.shown) out += row(id);
    }
    RecordingConsole console;
    print_locate_list(state, console);
    EXPECT_EQ(console.out_text, out);
    EXPECT_EQ(console.err_text, c.err);
  }
}

}  // namespace
}  // namespace tellaro::cli
