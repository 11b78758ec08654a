/*
 * Runs an IbkrBroker over a socket connection to a TwsSim and checks both sides of each exchange:
 * the Result the caller gets and the fields the simulator received. A test scripts replies with
 * `on`, keyed by the number of the request message, then calls the broker, which sends through a
 * shared tws::Client and blocks until a reply, an error, a time limit or the end of the
 * connection. Where a time limit matters, the test builds a second broker on the same client with
 * its own Timings. Where nothing may be sent, a managed-accounts round trip follows, so that a
 * stray message would have arrived before the check.
 */
#include "ibkr/ibkr_broker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ibkr_test_support.hpp"
#include "tws_sim.hpp"

namespace ibkr = tellaro::ibkr;
namespace tws = tellaro::ibkr::tws;
namespace sim = tellaro::sim;
namespace msg = tellaro::sim::msg;

namespace {

using Fields = sim::Fields;
using tellaro::ErrorKind;
using tellaro::ibkr::testing::received;
using tellaro::ibkr::testing::returns_within;
using tellaro::ibkr::testing::stock;

// Members are destroyed in reverse order, so the client and broker handles go first and the
// simulator they are connected to goes last. Keep `server` as the first member.
struct Connected {
  std::unique_ptr<sim::TwsSim> server;
  std::shared_ptr<ibkr::IbkrBroker> broker;
  std::shared_ptr<tws::Client> client;  // kept only where a test needs a round trip
};

// Gives a broker for account DU1 on a new simulator. A failed connect is recorded with
// ADD_FAILURE, because the ASSERT macros cannot return from a function that returns a value;
// `broker` is then null, so callers must check it before use.
Connected connect_broker(sim::TwsSimOptions options = {}) {
  Connected c;
  c.server = std::make_unique<sim::TwsSim>(options);
  auto client = tws::Client::connect(c.server->address(), 5);
  if (!client) {
    ADD_FAILURE() << client.error().text;
    return c;
  }
  c.client = client.value();
  c.broker = std::make_shared<ibkr::IbkrBroker>(c.client, "DU1");
  return c;
}

// The failure of a result; none when it succeeded.
template <class T>
std::optional<tellaro::BrokerError> failure_of(const tellaro::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Compares the whole text, so a change in an error's wording fails here. It uses EXPECT, so the
// calling test goes on after a mismatch.
void expect_config(const tellaro::BrokerError& error, const std::string& text) {
  EXPECT_EQ(error.kind(), ErrorKind::Config);
  EXPECT_EQ(error.text(), text);
}

// Checks the order message by position: the contract in fields 2 to 11 and the order terms in
// fields 16 to 23. A field added to or removed from the message before these positions shifts the
// values and fails the test.
TEST(IbkrBrokerPlaceOrder, SendsStockOrdersWithMappedFields) {
  struct Case {
    // These are the arguments given to place_order; the row of strings after `tif` is what must
    // appear in the message.
    std::string side, type;
    std::optional<double> limit;
    std::string tif;
    std::string action, tws_type, lmt, tws_tif;
  };
  // The rows cover the mappings that lose something: a MARKET order drops its limit of 9.5 and
  // sends an empty price, and both GTD and an empty time in force go out as DAY. Prices are
  // written without trailing zeros, so 3 is sent as "3".
  const Case cases[] = {
      {"BUY", "MARKET", std::nullopt, "GTC", "BUY", "MKT", "", "GTC"},
      {"SELL", "MARKET", 9.5, "IOC", "SELL", "MKT", "", "IOC"},
      {"SELL", "LIMIT", 12.5, "GTD", "SELL", "LMT", "12.5", "DAY"},
      {"SELL", "LIMIT", 1.25, "DAY", "SELL", "LMT", "1.25", "DAY"},
      {"BUY", "LIMIT", 3, "", "BUY", "LMT", "3", "DAY"},
  };
  sim::TwsSimOptions options;
  // Starting at 40 rather than 1 shows that the ids come from the gateway's next valid id.
  options.next_valid_id = 40;
  auto c = connect_broker(options);
  ASSERT_TRUE(c.broker);
  int32_t expected_id = 40;
  for (const auto& k : cases) {
    auto placed =
        c.broker->place_order("brk b", k.side, k.type, 2.5, k.limit, 1.0, k.tif, "OPEN", "265598");
    ASSERT_TRUE(placed) << placed.error().display();
    EXPECT_EQ(*placed, "Order " + std::to_string(expected_id) + " submitted");
    // The second argument picks which order message to wait for: id 40 gives 40 - 39 = 1, the
    // first one, and id 41 gives the second.
    auto sent = c.server->wait_for(3, static_cast<std::size_t>(expected_id - 39));
    ASSERT_TRUE(sent);
    const Fields& f = *sent;
    EXPECT_EQ(f[1], std::to_string(expected_id));
    // The symbol goes out exactly as typed, and the contract id is sent as 0 although "265598" was
    // passed as the last argument.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 2, f.begin() + 12),
              (std::vector<std::string>{"0", "brk b", "STK", "", "0", "", "", "SMART", "", "USD"}));
    // The empty field after the limit price shows that the 1.0 passed after the limit is not sent
    // for these order types.
    EXPECT_EQ(
        std::vector<std::string>(f.begin() + 16, f.begin() + 24),
        (std::vector<std::string>{k.action, "2.5", k.tws_type, k.lmt, "", k.tws_tif, "", "DU1"}))
        << k.side << " " << k.type;
    ++expected_id;
  }
}

// Refused orders must not use up an order id, and the checks on the arguments must run before the
// check for a live client. The order of the blocks matters, since the ids expected further down
// rely on the refusals above them.
TEST(IbkrBrokerPlaceOrder, ChecksComeFirstAndUseNoId) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  auto& b = *c.broker;
  // The order type is matched with its case, so "market" is refused rather than taken as MARKET.
  auto lower = b.place_order("AAPL", "BUY", "market", 1, std::nullopt, std::nullopt, "DAY",
                             std::nullopt, std::nullopt);
  ASSERT_FALSE(lower);
  expect_config(lower.error(), "Unsupported order type: market");
  // The price of 5.0 is in the argument after the limit, and it must not stand in for the missing
  // limit price.
  auto no_price = b.place_order("AAPL", "BUY", "LIMIT", 1, std::nullopt, 5.0, "DAY", std::nullopt,
                                std::nullopt);
  ASSERT_FALSE(no_price);
  expect_config(no_price.error(), "Limit price required for LIMIT orders");
  // A side TWS would read as SELL, or a quantity it would take as given, never leaves.
  const std::pair<std::string, double> refused[] = {
      {"buy", 1}, {"Sell", 1}, {"", 1}, {"BUY", 0}, {"SELL", -1}, {"BUY", -0.0},
      {"BUY", std::nan("")}, {"SELL", HUGE_VAL}};
  for (const auto& [side, quantity] : refused) {
    auto r = b.place_order("AAPL", side, "MARKET", quantity, std::nullopt, std::nullopt, "DAY",
                           std::nullopt, std::nullopt);
    ASSERT_FALSE(r) << side << " " << quantity;
    // A valid side in the row means that the quantity was the fault, so the side selects which of
    // the two messages is expected. The side message quotes the text it was given.
    expect_config(r.error(), side == "BUY" || side == "SELL"
                                 ? "Order refused: quantity must be a finite number above zero"
                                 : "Order refused: side must be \"BUY\" or \"SELL\", not \"" +
                                       side + "\"");
  }

  // This is the first order to be accepted, so id 1 below proves that none of the refusals took an
  // id.
  auto first = b.place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY",
                             std::nullopt, std::nullopt);
  // The switch affects orders placed after it: the second order message must name U999 in field
  // 23, the account field.
  ASSERT_TRUE(b.switch_account("U999"));
  auto second = b.place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY",
                              std::nullopt, std::nullopt);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, "Order 1 submitted");
  EXPECT_EQ(*second, "Order 2 submitted");
  auto sent = c.server->wait_for(3, 2);
  ASSERT_TRUE(sent);
  EXPECT_EQ((*sent)[23], "U999");
  EXPECT_EQ(c.broker->active_account(), "U999");

  // disconnect() writes progress lines to stderr; they are captured and dropped here to keep the
  // test output readable.
  testing::internal::CaptureStderr();
  b.disconnect();
  testing::internal::GetCapturedStderr();
  auto gone = b.place_order("AAPL", "BUY", "MARKET", 1, std::nullopt, std::nullopt, "DAY",
                            std::nullopt, std::nullopt);
  ASSERT_FALSE(gone);
  expect_config(gone.error(), "IBKR client disconnected");
  // STOP still gets the order type error after the disconnect, which shows that the type is
  // checked before the client.
  auto stop =
      b.place_order("AAPL", "BUY", "STOP", 1, std::nullopt, 5.0, "DAY", std::nullopt, std::nullopt);
  ASSERT_FALSE(stop);
  expect_config(stop.error(), "Unsupported order type: STOP");
}

TEST(IbkrBrokerCancelOrder, OrderIdTextMustBeASigned32BitDecimal) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  // The list covers spaces, a lone or doubled sign, a fraction, a hex prefix, a full-width digit
  // that is not ASCII, and the two values just outside the 32-bit range. The error must repeat the
  // text unchanged.
  for (const char* bad :
       {" 1", "1 ", "4.2", "", "-", "+", "+-1", "2147483648", "-2147483649", "0x10", "１"}) {
    auto r = c.broker->cancel_order("DU1", bad);
    ASSERT_FALSE(r) << bad;
    expect_config(r.error(), std::string("Invalid order ID: ") + bad);
  }
  ASSERT_TRUE(c.client->managed_accounts());  // a round trip, so a sent cancel would be seen
  EXPECT_TRUE(received(*c.server, "4").empty());
}

TEST(IbkrBrokerCancelOrder, WaitsForCancelledStatus) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  // Replies with PendingCancel, then error 202, then the final status. The cancel must wait past
  // the first and must not treat the second as a failure.
  c.server->on(4, [](const Fields& r) {
    msg::SimOrderStatus pending;
    pending.order_id = std::stoi(r[2]);
    pending.status = "PendingCancel";
    msg::SimOrderStatus done = pending;
    // Order 7 ends as ApiCancelled and the others as Cancelled, so both words have to count as a
    // completed cancel.
    done.status = r[2] == "7" ? "ApiCancelled" : "Cancelled";
    return std::vector<Fields>{msg::order_status(pending),
                               msg::error(pending.order_id, 202, "Order Canceled"),
                               msg::order_status(done)};
  });
  // The number is parsed and then printed again, so "+42" becomes 42 and "007" becomes 7, both in
  // the result and on the wire. The two ends of the 32-bit range are accepted.
  const std::pair<std::string, std::string> cases[] = {
      {"+42", "42"}, {"007", "7"}, {"-2147483648", "-2147483648"}, {"2147483647", "2147483647"}};
  for (const auto& [text, id] : cases) {
    // The account argument has no effect on the outcome: a name that matches no account still
    // cancels the order.
    auto r = c.broker->cancel_order("ignored", text);
    ASSERT_TRUE(r) << text << ": " << r.error().display();
    EXPECT_EQ(*r, "Order " + id + " cancelled");
  }
  auto sent = received(*c.server, "4");
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], (Fields{"4", "1", "42", ""}));
  EXPECT_EQ(sent[1][2], "7");
}

// Only TWS's word that the order is cancelled counts; a refusal, a lost connection or
// silence is a failure the trader must see.
TEST(IbkrBrokerCancelOrder, SucceedsOnlyOnACancelledStatus) {
  // How `expected` is checked depends on the row: text that starts with "Order " means success, a
  // row with `drop` set is compared by its beginning only, and the rest must match an error text
  // in full.
  struct Case {
    std::string name;
    std::vector<Fields> answer;  // to the cancel of order 9
    bool drop;                   // the connection ends after the answer
    std::string expected;        // the result or the error text
  };
  msg::SimOrderStatus cancelled;
  cancelled.order_id = 9;
  cancelled.status = "Cancelled";
  // In the first row a warning carrying the order's id must not end the wait, because the
  // cancelled status follows it. In the refusal with an escape character, the error text must show
  // it as the visible characters \x1b, so that it cannot act on a terminal.
  const Case cases[] = {
      {"warning, then cancelled", {msg::error(9, 2109, "Outside RTH ignored"),
                                   msg::order_status(cancelled)}, false, "Order 9 cancelled"},
      {"unknown order",
       {msg::error(9, 10147, "OrderId 9 that needs to be cancelled is not found.")},
       false,
       "Failed to cancel order: TWS error 10147: OrderId 9 that needs to be cancelled is not "
       "found."},
      {"refusal with a control character",
       {msg::error(9, 161, "Cancel attempted when order is not in a cancellable state\x1b[2J")},
       false,
       "Failed to cancel order: TWS error 161: Cancel attempted when order is not in a "
       "cancellable state\\x1b[2J"},
      {"no answer", {}, false, "Failed to cancel order: TWS confirmed no cancel within 0.3 s"},
      {"connection ends", {}, true, "Failed to cancel order: "},
  };
  for (const Case& t : cases) {
    auto c = connect_broker();
    ASSERT_TRUE(c.broker);
    ibkr::Timings timings;
    // The dropped connection gets a limit of 60 s, so that the failure has to come from the
    // connection ending and not from the timeout. The other rows use 300 ms, which the message
    // prints as 0.3 s.
    timings.cancel_limit = std::chrono::milliseconds(t.drop ? 60000 : 300);
    // This broker shares the connection of `c` but has the short limit; the one made by
    // connect_broker uses the default timings.
    ibkr::IbkrBroker broker(c.client, "DU1", timings);
    c.server->on(4, [&](const Fields&) { return t.answer; });
    // Written by the canceller thread and read only after join(), so it needs no lock.
    std::optional<tellaro::Result<std::string>> result;
    std::thread canceller([&] { result.emplace(broker.cancel_order("DU1", "9")); });
    if (t.drop) {
      // Waiting for the cancel message makes sure that the connection ends while the broker is
      // waiting for an answer, not before the request was sent.
      ASSERT_TRUE(c.server->wait_for(4));
      c.server->drop_clients();
    }
    canceller.join();
    ASSERT_TRUE(result);
    if (t.expected.rfind("Order ", 0) == 0) {
      ASSERT_TRUE(*result) << t.name << ": " << result->error().display();
      EXPECT_EQ(**result, t.expected) << t.name;
    } else if (t.drop) {
      // The text after the prefix is the client's own reason for the lost connection, so the test
      // asks only that some reason is there.
      ASSERT_FALSE(*result) << t.name;
      EXPECT_EQ(result->error().text().rfind(t.expected, 0), 0u) << result->error().text();
      EXPECT_GT(result->error().text().size(), t.expected.size());
    } else {
      ASSERT_FALSE(*result) << t.name;
      expect_config(result->error(), t.expected);
    }
  }
}

TEST(IbkrBrokerSearchSymbols, ResultsInReplyOrder) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  auto aapl = stock(265598, "AAPL");
  aapl.description = "APPLE INC";
  auto option = stock(7, "AAPX");
  option.sec_type = "OPT";
  // The reply repeats the request id from field 1; field 2 holds the search text, which the
  // handler uses to pick between a result and an error.
  c.server->on(81, [&](const Fields& r) {
    if (r[2] == "bad") return std::vector<Fields>{msg::error(std::stoi(r[1]), 200, "no")};
    return std::vector<Fields>{msg::symbol_samples(r[1], {aapl, option})};
  });
  auto found = c.broker->search_symbols("a p");
  ASSERT_TRUE(found) << found.error().display();
  std::vector<tellaro::SymbolSearchResult> expected(2);
  // Security types are translated for display, with OPT becoming "Option". The second contract has
  // no description set, and it must come back as no value rather than as an empty string.
  expected[0] = {"265598", "AAPL", "APPLE INC", "Stock", "SMART", std::nullopt};
  expected[1] = {"7", "AAPX", std::nullopt, "Option", "SMART", std::nullopt};
  EXPECT_EQ(*found, expected);
  // The search text reaches the gateway with its space intact.
  EXPECT_EQ(received(*c.server, "81").front()[2], "a p");

  auto bad = c.broker->search_symbols("bad");
  ASSERT_FALSE(bad);
  expect_config(bad.error(), "Symbol search failed: TWS error 200: no");
}

TEST(IbkrBrokerSearchSymbols, NoReplyBeforeTheStreamEndsIsAnError) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  // The handler answers with no messages at all, so the search can end only through the lost
  // connection or its time limit.
  c.server->on(81, [](const Fields&) { return std::vector<Fields>{}; });
  std::optional<tellaro::Result<std::vector<tellaro::SymbolSearchResult>>> result;
  std::thread searcher([&] { result.emplace(c.broker->search_symbols("X")); });
  // The search must have reached the simulator before the connection is dropped, or the test would
  // cover a failed send instead of a lost reply.
  ASSERT_TRUE(c.server->wait_for(81));
  c.server->drop_clients();
  searcher.join();
  ASSERT_TRUE(result);
  ASSERT_FALSE(*result);
  EXPECT_EQ(result->error().kind(), ErrorKind::Config);
  EXPECT_EQ(result->error().text().rfind("Symbol search failed: ", 0), 0u)
      << result->error().text();
}

// The gateway lists two contracts, and the instrument must be built from the first. Fields that
// cannot be used are left without a value instead of failing the call.
TEST(IbkrBrokerInstrumentInfo, FirstDetailsBecomeTheInstrument) {
  struct Case {
    std::string min_tick, multiplier, hours;
    std::optional<double> price_increment, parsed_multiplier;
    std::optional<std::string> trading_hours;
  };
  // A tick of "0" and a multiplier of "x" or "" give no value, as do empty trading hours. Hours
  // keep their text but get a space after each semicolon, so "A;B" would read "A; B".
  const Case cases[] = {
      {"0.01", "100", "20261215:0930-20261215:1600;20261216:0930-20261216:1600;20261217:CLOSED",
       0.01, 100.0, "20261215:0930-20261215:1600; 20261216:0930-20261216:1600; 20261217:CLOSED"},
      {"0", "", "", std::nullopt, std::nullopt, std::nullopt},
      {"0.5", "x", "A", 0.5, std::nullopt, "A"},
  };
  for (const auto& k : cases) {
    auto c = connect_broker();
    ASSERT_TRUE(c.broker);
    msg::SimContractDetails first;
    first.contract = stock(265598, "AAPL");
    first.contract.multiplier = k.multiplier;
    first.min_tick = k.min_tick;
    first.long_name = "APPLE INC";
    first.trading_hours = k.hours;
    // The second contract differs from the first in its id alone, so an expected id of 265598
    // rather than 1 shows which of them was used.
    msg::SimContractDetails second = first;
    second.contract.con_id = 1;
    c.server->on(9, [&](const Fields& r) {
      return std::vector<Fields>{msg::contract_data(r[2], first), msg::contract_data(r[2], second),
                                 msg::contract_data_end(r[2])};
    });
    auto info = c.broker->instrument_info("aapl");
    ASSERT_TRUE(info) << info.error().display();
    tellaro::Instrument expected;
    expected.id = "265598";
    expected.symbol = "AAPL";
    expected.description = "APPLE INC";
    expected.type = "Stock";
    expected.currency = "USD";
    expected.priceIncrement = k.price_increment;
    expected.multiplier = k.parsed_multiplier;
    expected.tradingHours = k.trading_hours;
    EXPECT_EQ(*info, expected) << k.min_tick << " " << k.multiplier << " " << k.hours;
    // The request carries the symbol as typed, "aapl", while the instrument takes "AAPL" from the
    // reply.
    auto request = received(*c.server, "9").front();
    EXPECT_EQ(std::vector<std::string>(request.begin() + 3, request.begin() + 13),
              (std::vector<std::string>{"0", "aapl", "STK", "", "0", "", "", "SMART", "", "USD"}));
  }
}

TEST(IbkrBrokerInstrumentInfo, NoContractAndFailedRequest) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  // An end marker with no contract before it is a valid but empty answer, and it gets a different
  // error from a request that the gateway rejects. Field 4 of the request is the symbol.
  c.server->on(9, [](const Fields& r) {
    if (r[4] == "BAD") return std::vector<Fields>{msg::error(std::stoi(r[2]), 200, "unknown")};
    return std::vector<Fields>{msg::contract_data_end(r[2])};
  });
  auto none = c.broker->instrument_info("ZZZ");
  ASSERT_FALSE(none);
  expect_config(none.error(), "No contract found for ZZZ");
  auto failed = c.broker->instrument_info("BAD");
  ASSERT_FALSE(failed);
  expect_config(failed.error(), "Contract details failed: TWS error 200: unknown");
}

// A lookup request that TWS leaves unanswered fails after its own limit as a failed request
// does, and the next request is served.
TEST(IbkrBrokerLookup, UnansweredSearchAndDetailsFailAfterTheirLimits) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  // The two limits differ so that the time in each error, 0.3 s or 0.4 s, shows which of them was
  // applied.
  ibkr::Timings timings;
  timings.symbols_limit = std::chrono::milliseconds(300);
  timings.details_limit = std::chrono::milliseconds(400);
  ibkr::IbkrBroker broker(c.client, "DU1", timings);
  c.server->on(81, [](const Fields& r) {
    if (r[2] == "AAPL") return std::vector<Fields>{};
    return std::vector<Fields>{msg::symbol_samples(r[1], {stock(1, r[2])})};
  });
  c.server->on(9, [](const Fields& r) {
    if (r[4] == "AAPL") return std::vector<Fields>{};
    msg::SimContractDetails details;
    details.contract = stock(1, r[4]);
    return std::vector<Fields>{msg::contract_data(r[2], details), msg::contract_data_end(r[2])};
  });
  // Dropping the connections ends a lookup that is still blocked, so a limit that fails to work
  // shows up as a failed test and not as a hang.
  auto unstick = [&] { c.server->drop_clients(); };
  auto search = returns_within(
      std::chrono::seconds(20), [&] { return broker.search_symbols("AAPL"); }, unstick);
  ASSERT_FALSE(search);
  expect_config(search.error(), "Symbol search failed: no reply from TWS within 0.3 s");
  // The timed-out search must leave nothing behind that blocks the shared connection or answers
  // this request in its place.
  auto next_search = broker.search_symbols("MSFT");
  ASSERT_TRUE(next_search) << next_search.error().display();
  ASSERT_EQ(next_search->size(), 1u);

  auto info = returns_within(
      std::chrono::seconds(20), [&] { return broker.instrument_info("AAPL"); }, unstick);
  ASSERT_FALSE(info);
  expect_config(info.error(), "Contract details failed: no end of the list from TWS within 0.4 s");
  auto next_info = broker.instrument_info("MSFT");
  ASSERT_TRUE(next_info) << next_info.error().display();
  EXPECT_EQ(next_info->symbol, std::optional<std::string>("MSFT"));
}

// The simulator sends the rows of both accounts whichever account is active, so the selection seen
// here is done on the broker's side.
TEST(IbkrBrokerFetch, PositionsAndOpenOrdersOfTheActiveAccount) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  c.server->on(61, [](const Fields&) {
    return std::vector<Fields>{msg::position("DU1", stock(1, "AAPL"), "2", "10"),
                               msg::position("DU2", stock(2, "MSFT"), "3", "10"),
                               msg::position_end()};
  });
  c.server->on(16, [](const Fields&) {
    std::vector<Fields> out;
    for (auto [id, account] : {std::pair{11, "DU1"}, {12, "DU2"}, {13, ""}}) {
      msg::SimOpenOrder order;
      order.order_id = id;
      order.contract = stock(1, "AAPL");
      order.account = account;
      out.push_back(msg::open_order(order));
    }
    out.push_back(msg::open_order_end());
    return out;
  });
  const struct {
    const char* account;
    std::vector<std::string> symbols;
    std::vector<std::string> order_ids;  // an order that names no account stays
  } cases[] = {
      {"DU1", {"AAPL"}, {"11", "13"}},
      {"DU2", {"MSFT"}, {"12", "13"}},
      {"NOT-MANAGED", {}, {"13"}},
  };
  for (const auto& a : cases) {
    SCOPED_TRACE(a.account);
    // The switch succeeds even for an account that the gateway does not list; the lists then hold
    // no rows of another account.
    ASSERT_TRUE(c.broker->switch_account(a.account));
    auto positions = c.broker->fetch_positions();
    ASSERT_TRUE(positions);
    std::vector<std::string> symbols;
    // The "?" turns a missing symbol into a visible mismatch in the comparison below.
    for (const auto& p : *positions) symbols.push_back(p.symbol.value_or("?"));
    EXPECT_EQ(symbols, a.symbols);
    auto orders = c.broker->fetch_open_orders();
    ASSERT_TRUE(orders);
    std::vector<std::string> ids;
    for (const auto& o : *orders) ids.push_back(o.orderId.value_or("?"));
    EXPECT_EQ(ids, a.order_ids);
  }
}

// A list the gateway starts and never ends is not handed back as the whole list.
TEST(IbkrBrokerFetch, AListWithoutItsEndFails) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  ibkr::Timings timings;
  timings.snapshot_limit = std::chrono::milliseconds(300);
  ibkr::IbkrBroker broker(c.client, "DU1", timings);
  c.server->on(61, [](const Fields&) {
    return std::vector<Fields>{msg::position("DU1", stock(1, "AAPL"), "2", "10")};
  });
  c.server->on(16, [](const Fields&) {
    msg::SimOpenOrder order;
    order.order_id = 11;
    order.contract = stock(1, "AAPL");
    order.account = "DU1";
    return std::vector<Fields>{msg::open_order(order)};
  });
  struct Case {
    const char* list;
    std::optional<tellaro::BrokerError> error;
  };
  // Both fetches run while the list is being built, before the first pass of the loop. Inside the
  // loop `c` is the case and hides the connection of the same name.
  for (Case c : {Case{"positions", failure_of(broker.fetch_positions())},
                 Case{"open orders", failure_of(broker.fetch_open_orders())}}) {
    SCOPED_TRACE(c.list);
    ASSERT_TRUE(c.error);
    expect_config(*c.error, std::string("The ") + c.list +
                                " list is incomplete: no end of list from TWS within 0.3 s");
  }
}

TEST(IbkrBrokerFixedAnswers, RefusalsAndNoOpsSendNothing) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  auto& b = *c.broker;
  // Counts the messages already sent while connecting, so the check at the end sees only what this
  // test caused.
  std::size_t before = c.server->received().size();
  EXPECT_EQ(b.broker_name(), "ibkr");
  auto close = b.close_position("P1", "AAPL");
  ASSERT_FALSE(close);
  expect_config(close.error(), "Use close_symbol_position for AAPL instead");
  // All three locate calls share one fixed refusal. Its kind is Http, and display() puts "HTTP
  // error: " in front of the text.
  for (auto r : {b.short_locate_issue("AAPL", 100, "X"), b.short_locate_accept("L1"),
                 b.short_locate_decline("L1")}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), ErrorKind::Http);
    EXPECT_EQ(r.error().display(), "HTTP error: Short locate not supported");
  }
  EXPECT_TRUE(b.subscribe_quotes({"AAPL"}));
  EXPECT_TRUE(b.subscribe_depth({"AAPL"}, {"MSFT"}));
  EXPECT_TRUE(b.subscribe_time_and_sales({"AAPL"}, {}));
  auto history = b.order_history(0, 1000);
  ASSERT_FALSE(history);
  EXPECT_EQ(history.error().kind(), ErrorKind::Http);
  EXPECT_EQ(history.error().display(), "HTTP error: Order history not supported");
  // Messages arrive in the order they were sent, so anything sent by the calls above would be
  // counted by the time this reply is back. Exactly one new message, this request with number 17,
  // is allowed.
  ASSERT_TRUE(c.client->managed_accounts());
  auto all = c.server->received();
  ASSERT_EQ(all.size(), before + 1);
  EXPECT_EQ(all.back()[0], "17");
}

TEST(IbkrBrokerDisconnect, SetsFlagDropsClientAndFailsLaterCalls) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  auto& b = *c.broker;
  // shutdown() hands out the shared flag and does not set it; disconnect() is what changes it to
  // true.
  auto flag = b.shutdown();
  EXPECT_FALSE(flag->load());
  // The subscription is taken before the client handle is released, and it does not keep the
  // connection open, as the ended stream below shows.
  auto updates = c.client->order_updates();
  ASSERT_TRUE(updates);
  c.client.reset();  // the broker's slot holds the last handle now

  testing::internal::CaptureStderr();
  b.disconnect();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client dropped, subscriptions will unblock\n");
  EXPECT_TRUE(flag->load());
  EXPECT_FALSE(updates->next());  // releasing the last handle closed the connection

  testing::internal::CaptureStderr();
  // A second disconnect is allowed. It finds the client gone, says so, and leaves the flag set.
  b.disconnect();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[ibkr] disconnect: setting shutdown flag\n"
            "[ibkr] disconnect: client already gone\n");
  EXPECT_TRUE(flag->load());

  testing::internal::CaptureStderr();
  // Gathering the errors first lets the count of five prove that none of the calls succeeded, and
  // the empty stderr proves that they fail without printing.
  std::vector<tellaro::BrokerError> errors;
  if (auto r = b.cancel_order("DU1", "1"); !r) errors.push_back(r.error());
  if (auto r = b.search_symbols("A"); !r) errors.push_back(r.error());
  if (auto r = b.instrument_info("A"); !r) errors.push_back(r.error());
  if (auto r = b.fetch_positions(); !r) errors.push_back(r.error());
  if (auto r = b.fetch_open_orders(); !r) errors.push_back(r.error());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(errors.size(), 5u);
  for (const auto& e : errors) expect_config(e, "IBKR client disconnected");
  // Switching accounts still works without a client, so it must not depend on a connection.
  EXPECT_TRUE(b.switch_account("DU9"));
}

TEST(IbkrBrokerRelease, WritesNothingAndLeavesTheFlagAlone) {
  auto c = connect_broker();
  ASSERT_TRUE(c.broker);
  auto flag = c.broker->shutdown();
  testing::internal::CaptureStderr();
  // Drops the only handle to the broker, so its destructor runs here. Unlike disconnect(), this
  // must not print and must not set the flag.
  c.broker.reset();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(flag->load());
  // A count of one means that the destroyed broker gave up its share of the flag and nothing else
  // still holds one.
  EXPECT_EQ(flag.use_count(), 1);
}

}  // namespace
