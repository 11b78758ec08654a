/*
 * Drives the TWS client against an in-process simulator, which records the requests it gets and
 * answers them through handlers keyed by message id. Tests that need a session set up the
 * simulator, connect, make a request, then check both what the client returned and the exact
 * fields it sent. Streams are read with next(), which waits, or poll(), which does not; afterwards
 * ended() tells a finished list from one cut off by an error. Requests travel on other threads, so
 * tests call wait_for, or make a round trip with managed_accounts, before judging what has or has
 * not arrived.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "ibkr_test_support.hpp"
#include "tws_sim.hpp"

namespace tws = tellaro::ibkr::tws;
namespace sim = tellaro::sim;
namespace msg = tellaro::sim::msg;

namespace {

using Fields = sim::Fields;
using tellaro::ibkr::testing::connect_client;
using tellaro::ibkr::testing::received;
using tellaro::ibkr::testing::returns_within;
using tellaro::ibkr::testing::stock;

// Pins what a connect puts on the wire and what it leaves in the client. The simulator hands out
// 42 as its first order id, so two calls to next_order_id must give 42 and then 43, never the same
// id twice.
TEST(TwsClientConnect, HandshakeStartApiAndFirstOrderId) {
  sim::TwsSimOptions options;
  options.next_valid_id = 42;
  sim::TwsSim server(options);
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  // The client offers a range of versions here, although it goes on only with a server that
  // answers 176.
  EXPECT_EQ(server.handshakes(), std::vector<std::string>{"v100..176"});
  // Start-API must be the first message after the handshake. Its third field is the client id
  // given to connect, 7.
  EXPECT_EQ(server.received().front(), (Fields{"71", "2", "7", ""}));
  EXPECT_EQ(client->server_version(), 176);
  EXPECT_EQ(client->connection_time(), options.connection_time);
  EXPECT_EQ(client->next_order_id(), 42);
  EXPECT_EQ(client->next_order_id(), 43);
}

TEST(TwsClientConnect, FailuresCarryTheirCause) {
  {
    // The socket lives until the end of this block, which keeps the port taken while connect runs.
    // Were it released earlier, another process could listen there and the refusal would be gone.
    tellaro::ibkr::testing::RefusingAddress closed;
    ASSERT_FALSE(closed.address().empty());
    auto refused = tws::Client::connect(closed.address(), 1);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text.find("Connection refused"), std::string::npos)
        << refused.error().text;
  }

  sim::TwsSimOptions options;
  options.refuse_handshake = true;
  sim::TwsSim refusing(options);
  auto broken = tws::Client::connect(refusing.address(), 1);
  ASSERT_FALSE(broken);
  // The text must show that the version reply was cut short, which sets this failure apart from a
  // refused connection.
  EXPECT_NE(broken.error().text.find("fill whole buffer"), std::string::npos)
      << broken.error().text;

  // An address without a port is an error result too. Its wording is not checked.
  auto no_port = tws::Client::connect("127.0.0.1", 1);
  EXPECT_FALSE(no_port);
}

// Message layouts differ between server versions; only the one we speak is read.
TEST(TwsClientConnect, AnyOtherServerVersionIsRefused) {
  // 175 and 177 sit on either side of 176, so a check for "at least" or "at most" would let one of
  // them through. 100 and 163 lie within the offered range v100..176, which shows that being in
  // that range is not enough.
  for (int version : {100, 163, 175, 177, 200}) {
    sim::TwsSimOptions options;
    options.server_version = version;
    sim::TwsSim server(options);
    auto client = tws::Client::connect(server.address(), 1);
    ASSERT_FALSE(client) << version;
    EXPECT_EQ(client.error().text, "TWS answered server version " + std::to_string(version) +
                                       "; this client speaks 176");
    // The refusal has to come before anything is sent after the handshake, so the simulator must
    // have recorded no message at all.
    EXPECT_TRUE(server.received().empty()) << "start-API sent to version " << version;
  }
}

// The handshake itself succeeds here, but connect also needs the first order id before it can
// return a client. Without one it must fail and name what it was waiting for, not hand out a
// client with no valid id.
TEST(TwsClientConnect, SilentServerAfterStartApiFailsTheConnect) {
  sim::TwsSimOptions options;
  options.skip_initial_messages = true;
  sim::TwsSim server(options);
  tws::Client::Options limits;
  // Half a second keeps the test short, since connect has to use up the whole limit before it
  // fails.
  limits.handshake_limit = std::chrono::milliseconds(500);
  auto client = tws::Client::connect(server.address(), 1, limits);
  ASSERT_FALSE(client);
  EXPECT_NE(client.error().text.find("next valid order id"), std::string::npos);
}

// The handshake limit is one deadline for the whole connect: a peer that trickles its version
// reply, each byte well within the limit, and an address whose SYN goes unanswered both fail
// once it has passed.
TEST(TwsClientConnect, TheHandshakeLimitIsADeadlineForTheWholeConnect) {
  struct Case {
    std::string name;
    sim::TwsSimOptions options;
    std::string expected;  // the error text; {address} stands for the simulator's
  };
  Case trickle{"trickled reply",
               {},
               "handshake failed: failed to fill whole buffer (timed out waiting for TWS)"};
  // Each gap of 100 ms is well under the 500 ms limit, so a timeout restarted at every read would
  // never fire. A single deadline passes after about five of the 30 bytes.
  trickle.options.handshake_trickle = std::chrono::milliseconds(100);  // 30 bytes: 3 s
  Case no_answer{"no answer to the SYN", {}, "connect to {address}: Connection timed out"};
  no_answer.options.answer_connects = false;
  // The braces copy both cases, so their options have to be set before this line.
  for (const Case& c : {trickle, no_answer}) {
    SCOPED_TRACE(c.name);
    sim::TwsSim server(c.options);
    tws::Client::Options limits;
    limits.handshake_limit = std::chrono::milliseconds(500);
    // The 20 s guard is far above the 500 ms limit, so it reports only a connect that overruns its
    // deadline by a wide margin.
    auto client = returns_within(
        std::chrono::seconds(20), [&] { return tws::Client::connect(server.address(), 1, limits); },
        [] {});
    ASSERT_FALSE(client);
    EXPECT_EQ(client.error().kind, tws::TwsErrorKind::TimedOut);
    std::string expected = c.expected;
    // The simulator's address is known only once it runs, so the placeholder is filled in here. 9
    // is the length of "{address}"; the trickle case has no placeholder and keeps its text.
    if (auto at = expected.find("{address}"); at != std::string::npos) {
      expected.replace(at, 9, server.address());
    }
    EXPECT_EQ(client.error().text, expected);
  }
}

// TWS refuses a client id in use with a notice, then closes: the trader needs its words.
TEST(TwsClientConnect, RefusedClientIdGivesTheNoticeOfTws) {
  sim::TwsSimOptions options;
  options.refuse_client_id = true;
  sim::TwsSim server(options);
  auto client = tws::Client::connect(server.address(), 1);
  ASSERT_FALSE(client);
  // The notice arrives before the close, so connect must report the notice and not the lost
  // connection that follows it.
  EXPECT_EQ(client.error().text,
            "handshake failed: TWS error 326: Unable to connect as the client id is already in "
            "use. Retry with a unique client id.");
}

// Cutting ",DU1,,U2," at its commas gives five pieces, of which the first, third and last are
// empty. Only DU1 and U2 may remain, in their order.
TEST(TwsClient, ManagedAccountsSplitAtCommasWithoutEmptyPieces) {
  sim::TwsSimOptions options;
  options.accounts = ",DU1,,U2,";
  sim::TwsSim server(options);
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  auto accounts = client->managed_accounts();
  ASSERT_TRUE(accounts) << accounts.error().text;
  EXPECT_EQ(accounts.value(), (std::vector<std::string>{"DU1", "U2"}));
  // The call sends its request exactly once, whatever else the simulator may have said about
  // accounts before.
  EXPECT_EQ(received(server, "17"), (std::vector<Fields>{{"17", "1"}}));
}

// Follows one position list from request to cancel. The inner block matters: the stream is
// cancelled by hand and then released, and the two together may send only one cancel message.
TEST(TwsClient, PositionsUntilEndThenCancelOnce) {
  sim::TwsSim server;
  server.on(61, [](const Fields&) {
    return std::vector<Fields>{msg::position("DU1", stock(42, "AAPL"), "-10", "25.5"),
                               msg::position("DU2", stock(43, "MSFT"), "3", "100"),
                               msg::position_end()};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  {
    auto stream = client->positions();
    ASSERT_TRUE(stream) << stream.error().text;
    auto first = stream->next();
    auto second = stream->next();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->account, "DU1");
    EXPECT_EQ(first->contract.con_id, 42);
    EXPECT_EQ(first->contract.symbol, "AAPL");
    EXPECT_EQ(first->position, -10);
    EXPECT_EQ(first->avg_cost, 25.5);
    EXPECT_EQ(second->contract.symbol, "MSFT");
    // The end message is no row: next() gives nothing, and ended() is what shows that the list is
    // complete.
    EXPECT_FALSE(stream->next());
    EXPECT_TRUE(stream->ended());
    stream->cancel();
  }
  // Waits until the cancel has reached the simulator, as the counts below are read from its
  // record.
  ASSERT_TRUE(server.wait_for(64));
  ASSERT_TRUE(client->managed_accounts());  // a round trip, so a second cancel would be seen
  EXPECT_EQ(received(server, "61"), (std::vector<Fields>{{"61", "1"}}));
  EXPECT_EQ(received(server, "64"), (std::vector<Fields>{{"64", "1"}}));
}

// A position request is just {"61", "1"} and its rows carry no request id, so the client cannot
// match answers by id. Two requests open at once must still each get one whole answer, in the
// order they were made.
TEST(TwsClient, OverlappingPositionRequestsEachTakeTheirOwnAnswer) {
  sim::TwsSim server;
  // Counts the requests so that the first gets one row and the next gets two. Different symbols
  // and lengths make any mixing of the answers visible.
  int answered = 0;
  server.on(61, [&](const Fields&) {
    if (answered++ == 0) {
      return std::vector<Fields>{msg::position("DU1", stock(1, "FIRST"), "1", "1"),
                                 msg::position_end()};
    }
    return std::vector<Fields>{msg::position("DU1", stock(2, "SECOND"), "1", "1"),
                               msg::position("DU1", stock(3, "THIRD"), "1", "1"),
                               msg::position_end()};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  auto first = client->positions();
  auto second = client->positions();
  ASSERT_TRUE(first && second);
  // Reads a stream to its finish and adds "not ended" if it stopped for another reason, so a
  // cut-off list cannot pass for a complete one.
  auto symbols = [](tws::Stream<tws::PositionRow>& stream) {
    std::vector<std::string> out;
    while (auto row = stream.next()) out.push_back(row->contract.symbol);
    if (!stream.ended()) out.push_back("not ended");
    return out;
  };
  // The second stream is read before the first. This must neither block nor lose FIRST, which has
  // to stay available to the stream that asked for it.
  EXPECT_EQ(symbols(*second), (std::vector<std::string>{"SECOND", "THIRD"}));
  EXPECT_EQ(symbols(*first), (std::vector<std::string>{"FIRST"}));
}

TEST(TwsClient, AccountSummaryRowsGoToTheirOwnRequest) {
  sim::TwsSim server;
  // The handler sends the request id back as the row's value. A row therefore shows which request
  // it answers, and a thread that got another's row would find a value that differs from its own.
  server.on(62, [](const Fields& r) {
    const std::string& id = r[2];
    return std::vector<Fields>{msg::account_summary(id, "DU1", "NetLiquidation", id, "USD"),
                               msg::account_summary_end(id)};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  constexpr int kThreads = 8;
  // Both vectors get their full size before any thread starts, and each thread writes only to its
  // own index, so no lock is needed. They are read only after the joins.
  std::vector<std::string> values(kThreads);
  std::vector<std::string> ids(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // The index is captured by value because the loop goes on changing i while the threads run.
    threads.emplace_back([&, i] {
      auto stream = client->account_summary("All", "NetLiquidation,$LEDGER:ALL");
      if (!stream) {
        values[i] = "request failed";
        return;
      }
      while (auto row = stream->next()) {
        values[i] = row->value;
        ids[i] = std::to_string(row->req_id);
      }
      if (!stream->ended()) values[i] = "not ended";
    });
  }
  for (auto& t : threads) t.join();
  // This comparison pairs the vectors by index, so it must come before the ids are sorted.
  for (int i = 0; i < kThreads; ++i) EXPECT_EQ(values[i], ids[i]);
  std::sort(ids.begin(), ids.end());
  // std::unique drops only neighbouring duplicates, hence the sort above. If it returns the end,
  // nothing was dropped and all the request ids differ.
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  auto requests = received(server, "62");
  ASSERT_EQ(requests.size(), static_cast<std::size_t>(kThreads));
  // Skips the message id, the version and the request id. The last depends on which thread came
  // first, so it cannot be compared with a fixed value.
  EXPECT_EQ(std::vector<std::string>(requests[0].begin() + 3, requests[0].end()),
            (std::vector<std::string>{"All", "NetLiquidation,$LEDGER:ALL"}));
}

// A message that cannot be read ends the request it answers, and only that one; the order-update
// subscription reads on past it.
TEST(TwsClient, UndecodableMessageEndsTheRequestItAnswers) {
  sim::TwsSim server;
  server.on(62, [](const Fields& r) {
    // The fifth field of the request holds the tags, which lets the test choose the bad answer by
    // name. The short row still has its request id, so the client can tell which stream to end.
    if (r[4] == "Broken") return std::vector<Fields>{{"63", "1", r[2]}};  // short row
    return std::vector<Fields>{msg::account_summary(r[2], "DU1", "Cushion", "0.5", ""),
                               msg::account_summary_end(r[2])};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  // Subscribed before the short execution is pushed, so that this stream is open when the
  // unreadable message arrives.
  auto updates = client->order_updates();
  ASSERT_TRUE(updates);
  auto broken = client->account_summary("All", "Broken");
  ASSERT_TRUE(broken);
  EXPECT_FALSE(broken->next());
  ASSERT_TRUE(broken->error());
  EXPECT_EQ(broken->error()->text, "could not decode TWS message 63");

  server.push({"11", "-1", "5"});  // a short execution
  msg::SimOrderStatus status;
  status.order_id = 5;
  status.status = "Filled";
  server.push(msg::order_status(status));
  // A new request of the kind that just failed must work in full, which shows that the bad row
  // ended one stream and not the session.
  auto sound = client->account_summary("All", "Cushion");
  ASSERT_TRUE(sound);
  EXPECT_TRUE(sound->next());
  EXPECT_FALSE(sound->next());
  EXPECT_TRUE(sound->ended());
  // The first event is the status pushed after the short execution: the unreadable message neither
  // became an event nor ended the subscription.
  auto event = updates->next();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<tws::OrderStatus>(*event));
}

// Both errors carry the id of the request, but only the second may end it: code 2100 is a warning
// and is passed over, while 321 is a failure. The stream then has an error and must not count as
// ended.
TEST(TwsClient, AccountSummaryErrorEndsItsStreamAndReleaseCancels) {
  sim::TwsSim server;
  server.on(62, [](const Fields& r) {
    return std::vector<Fields>{msg::account_summary(r[2], "DU1", "Cushion", "0.5", ""),
                               msg::error(std::stoi(r[2]), 2100, "warning only"),
                               msg::error(std::stoi(r[2]), 321, "bad group")};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  std::string req_id;
  {
    auto stream = client->account_summary("All", "Cushion");
    ASSERT_TRUE(stream);
    auto row = stream->next();
    ASSERT_TRUE(row);
    req_id = std::to_string(row->req_id);
    // Had the warning ended the stream, the error text checked below would be that of 2100 and not
    // of 321.
    EXPECT_FALSE(stream->next());
    EXPECT_FALSE(stream->ended());
    ASSERT_TRUE(stream->error());
    EXPECT_EQ(stream->error()->text, "TWS error 321: bad group");
  }
  // Leaving the block releases the stream, which sends a cancel even though an error had already
  // finished it. Message ids are counted separately for each direction: 63 is a summary row when
  // received and this cancel when sent.
  auto cancel = server.wait_for(63);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(*cancel, (Fields{"63", "1", req_id}));
}

TEST(TwsClient, AllOpenOrdersDeliverStatusOrderAndNoticeUntilEnd) {
  sim::TwsSim server;
  msg::SimOpenOrder first;
  first.order_id = 7;
  first.contract = stock(1, "AAPL");
  first.account = "DU1";
  // A copy, so the two orders differ only in their id, which is what the checks below tell them
  // apart by.
  msg::SimOpenOrder second = first;
  second.order_id = 8;
  msg::SimOrderStatus filled;
  filled.order_id = 7;
  filled.status = "Filled";
  filled.filled = "5";
  filled.avg_fill_price = "101.5";
  // An error that names an order is an item in this stream and does not end it, unlike in an
  // account summary. The second order after it proves that reading goes on, and the items must
  // keep their order of arrival.
  server.on(16, [&](const Fields&) {
    return std::vector<Fields>{msg::order_status(filled), msg::open_order(first),
                               msg::error(8, 399, "order notice"), msg::open_order(second),
                               msg::open_order_end()};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  auto stream = client->all_open_orders();
  ASSERT_TRUE(stream);
  std::vector<tws::OrderEvent> items;
  while (auto item = stream->next()) items.push_back(std::move(*item));
  EXPECT_TRUE(stream->ended());
  ASSERT_EQ(items.size(), 4u);
  ASSERT_TRUE(std::holds_alternative<tws::OrderStatus>(items[0]));
  EXPECT_EQ(std::get<tws::OrderStatus>(items[0]).status, "Filled");
  EXPECT_EQ(std::get<tws::OrderStatus>(items[0]).filled, 5);
  EXPECT_EQ(std::get<tws::OrderStatus>(items[0]).avg_fill_price, 101.5);
  ASSERT_TRUE(std::holds_alternative<tws::OpenOrder>(items[1]));
  EXPECT_EQ(std::get<tws::OpenOrder>(items[1]).order.order_id, 7);
  ASSERT_TRUE(std::holds_alternative<tws::Notice>(items[2]));
  EXPECT_EQ(std::get<tws::Notice>(items[2]).code, 399);
  ASSERT_TRUE(std::holds_alternative<tws::OpenOrder>(items[3]));
  EXPECT_EQ(std::get<tws::OpenOrder>(items[3]).order.order_id, 8);
  EXPECT_EQ(received(server, "16"), (std::vector<Fields>{{"16", "1"}}));
}

// Six messages are pushed and five events expected. The notice with id -1 belongs to no order and
// must be left out; as it is pushed first, a leak would shift every kind in the list.
TEST(TwsClient, OrderUpdatesPollEveryOrderMessageKind) {
  sim::TwsSim server;
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  auto updates = client->order_updates();
  ASSERT_TRUE(updates);
  // Nothing has been pushed yet, so poll must come back empty at once where next would wait.
  EXPECT_FALSE(updates->poll());
  msg::SimOpenOrder order;
  order.order_id = 3;
  order.contract = stock(1, "AAPL");
  msg::SimOrderStatus status;
  status.order_id = 3;
  server.push(msg::error(-1, 2104, "farm connection is OK"));  // not about an order
  server.push(msg::order_status(status));
  server.push(msg::open_order(order));
  server.push(msg::execution(-1, 3, stock(1, "AAPL"), "e1", "BOT", "1", "10"));
  server.push(msg::commission_report("e1", "1.25"));
  server.push(msg::error(3, 202, "Order Canceled"));
  std::vector<std::size_t> kinds;
  for (int i = 0; i < 5; ++i) {
    auto item = updates->next();
    ASSERT_TRUE(item);
    kinds.push_back(item->index());
  }
  // These numbers are positions in the event variant: status, open order, execution, commission
  // report, notice. The messages are pushed in that same order, so reordering the variant's
  // alternatives breaks this line.
  EXPECT_EQ(kinds, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(updates->poll());
}

TEST(TwsClient, MatchingSymbolsOneReplyOrError) {
  sim::TwsSim server;
  auto aapl = stock(265598, "AAPL");
  aapl.description = "APPLE INC";
  // This request has no version field: r[1] is the request id and r[2] the search text. The text
  // "bad" selects the error answer.
  server.on(81, [&](const Fields& r) {
    if (r[2] == "bad") return std::vector<Fields>{msg::error(std::stoi(r[1]), 200, "no")};
    return std::vector<Fields>{msg::symbol_samples(r[1], {aapl, stock(1, "AAPX")})};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  auto found = client->matching_symbols("AAP");
  ASSERT_TRUE(found) << found.error().text;
  ASSERT_EQ(found->size(), 2u);
  EXPECT_EQ((*found)[0].contract.con_id, 265598);
  EXPECT_EQ((*found)[0].contract.symbol, "AAPL");
  EXPECT_EQ((*found)[0].contract.sec_type, "STK");
  EXPECT_EQ((*found)[0].contract.description, "APPLE INC");
  EXPECT_EQ((*found)[0].derivative_sec_types, (std::vector<std::string>{"OPT", "WAR"}));
  EXPECT_EQ((*found)[1].contract.description, "");
  auto request = received(server, "81").front();
  EXPECT_EQ(request[2], "AAP");
  EXPECT_EQ(request.size(), 3u);

  auto failed = client->matching_symbols("bad");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text, "TWS error 200: no");

  // Replaces the handler, so that the next search gets no answer and stays waiting.
  server.on(81, [](const Fields&) { return std::vector<Fields>{}; });
  // Stays empty until the call on the other thread has returned. It is read only after the join.
  std::optional<tws::TwsResult<std::vector<tws::ContractDescription>>> unanswered;
  std::thread searcher([&] { unanswered.emplace(client->matching_symbols("X")); });
  // The third search, after "AAP" and "bad", must have reached the simulator before its clients
  // are dropped. Otherwise the call could fail on sending and not while waiting for its reply.
  ASSERT_TRUE(server.wait_for(81, 3));
  server.drop_clients();
  searcher.join();
  ASSERT_TRUE(unanswered);
  ASSERT_FALSE(*unanswered);
  EXPECT_FALSE(unanswered->error().text.empty());
}

// A request that TWS never answers (or whose list never ends) fails once its limit has passed,
// counted from the request, and the session goes on.
TEST(TwsClient, UnansweredRequestsFailAfterTheirLimit) {
  msg::SimContractDetails details;
  details.contract = stock(265598, "AAPL");
  auto silence = [](const Fields&) { return std::vector<Fields>{}; };
  auto one_details = [&](const Fields& r) {
    return std::vector<Fields>{msg::contract_data(r[2], details)};
  };
  using Call = std::function<tws::TwsResult<void>(tws::Client&, std::chrono::milliseconds)>;
  // Drops the value and keeps the error, so that calls with different result types fit the one
  // Call signature in the table.
  auto ignore = [](auto result) -> tws::TwsResult<void> {
    if (!result) return std::move(result).error();
    return {};
  };
  struct Case {
    std::string name;
    int request;
    sim::TwsSim::Handler answer;  // to the request, which never ends
    Call call;
    std::string expected;
  };
  const Case cases[] = {
      {"managed accounts", 17, silence,
       [&](tws::Client& c, auto limit) { return ignore(c.managed_accounts(limit)); },
       "TWS named no account within 0.3 s"},
      {"matching symbols", 81, silence,
       [&](tws::Client& c, auto limit) { return ignore(c.matching_symbols("AAPL", limit)); },
       "no reply from TWS within 0.3 s"},
      {"contract details", 9, silence,
       [&](tws::Client& c, auto limit) { return ignore(c.contract_details({}, limit)); },
       "no end of the list from TWS within 0.3 s"},
      {"contract details without their end", 9, one_details,
       [&](tws::Client& c, auto limit) { return ignore(c.contract_details({}, limit)); },
       "no end of the list from TWS within 0.3 s"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::TwsSimOptions options;
    // An account list sent unasked could satisfy the managed-accounts case, which needs silence to
    // reach its limit.
    options.unsolicited_accounts = false;
    sim::TwsSim server(options);
    auto client = connect_client(server, 7);
    ASSERT_TRUE(client);
    server.on(c.request, c.answer);
    // The limit of 300 ms is the "0.3 s" in the expected texts. If it is ignored, dropping the
    // clients ends the wait, so the worker thread can be joined.
    auto result = returns_within(
        std::chrono::seconds(20), [&] { return c.call(*client, std::chrono::milliseconds(300)); },
        [&] { server.drop_clients(); });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, tws::TwsErrorKind::TimedOut);
    EXPECT_EQ(result.error().text, c.expected);
    // Set anew for each case, since the first one had silenced this very request. The call after
    // it shows that a timeout fails one request and leaves the connection usable.
    server.on(17, [](const Fields&) { return std::vector<Fields>{msg::managed_accounts("DU1")}; });
    auto later = client->managed_accounts();
    ASSERT_TRUE(later) << later.error().text;
    EXPECT_EQ(later.value(), std::vector<std::string>{"DU1"});
  }
}

TEST(TwsClient, ContractDetailsGatherUntilEnd) {
  sim::TwsSim server;
  msg::SimContractDetails details;
  details.contract = stock(265598, "AAPL");
  details.long_name = "APPLE INC";
  server.on(9, [&](const Fields& r) {
    // The same row is sent twice and both must be in the result: the client gathers rows up to the
    // end message without removing duplicates.
    return std::vector<Fields>{msg::contract_data(r[2], details), msg::contract_data(r[2], details),
                               msg::contract_data_end(r[2])};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  tws::Contract contract;
  contract.symbol = "AAPL";
  contract.sec_type = "STK";
  contract.exchange = "SMART";
  contract.currency = "USD";
  auto list = client->contract_details(contract);
  ASSERT_TRUE(list) << list.error().text;
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].long_name, "APPLE INC");
  auto request = received(server, "9").front();
  ASSERT_EQ(request.size(), 19u);
  // Fields the test left unset still take their place, as "0" or as empty text. The server reads
  // by position, so a field left out would shift all those after it.
  EXPECT_EQ(std::vector<std::string>(request.begin() + 3, request.begin() + 12),
            (std::vector<std::string>{"0", "AAPL", "STK", "", "0", "", "", "SMART", ""}));
  EXPECT_EQ(request[12], "USD");
}

TEST(TwsClient, PlaceOrderSendsWithoutWaitingAndCancelStreamsThatOrder) {
  sim::TwsSim server;
  server.on(4, [](const Fields& r) {
    // A final status for another order is sent first. If it leaked into the stream, the loop below
    // would record "Cancelled" and stop at once, and the list would not match.
    msg::SimOrderStatus other;
    other.order_id = 99;
    other.status = "Cancelled";
    msg::SimOrderStatus pending;
    pending.order_id = std::stoi(r[2]);
    pending.status = "PendingCancel";
    msg::SimOrderStatus cancelled = pending;
    cancelled.status = "Cancelled";
    return std::vector<Fields>{msg::order_status(other), msg::order_status(pending),
                               msg::error(pending.order_id, 202, "Order Canceled"),
                               msg::order_status(cancelled)};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  tws::Contract contract;
  contract.symbol = "AAPL";
  tws::Order order;
  order.action = "SELL";
  order.total_quantity = 3;
  order.order_type = "LMT";
  order.lmt_price = 12.5;
  order.tif = "DAY";
  order.account = "DU1";
  int32_t id = client->next_order_id();
  // No handler is set for order placement in this test, so the call has to succeed on sending
  // alone.
  ASSERT_TRUE(client->place_order(id, contract, order));
  auto placed = server.wait_for(3);
  ASSERT_TRUE(placed);
  EXPECT_EQ((*placed)[1], std::to_string(id));
  // These six fields run from the action to the time in force. The empty one after the limit price
  // is a value the test never set.
  EXPECT_EQ(std::vector<std::string>(placed->begin() + 16, placed->begin() + 22),
            (std::vector<std::string>{"SELL", "3", "LMT", "12.5", "", "DAY"}));

  auto stream = client->cancel_order(id, "");
  ASSERT_TRUE(stream);
  std::vector<std::string> seen;
  while (auto item = stream->next()) {
    if (auto* s = std::get_if<tws::OrderStatus>(&*item)) {
      seen.push_back(s->status);
      // The simulator's answer has no end message, so the loop must stop by itself at the final
      // status.
      if (s->status == "Cancelled") break;
    } else if (auto* n = std::get_if<tws::Notice>(&*item)) {
      seen.push_back(std::to_string(n->code));
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"PendingCancel", "202", "Cancelled"}));
  EXPECT_EQ(received(server, "4"), (std::vector<Fields>{{"4", "1", std::to_string(id), ""}}));
}

TEST(TwsClient, PnlRecordsUntilReleaseWhichCancels) {
  sim::TwsSim server;
  // The second record bears request id 1, which is not this stream's, and its values of 9 would
  // stand out if it were delivered here.
  server.on(92, [](const Fields& r) {
    return std::vector<Fields>{msg::pnl(r[1], "1.5", "-2", "3"), msg::pnl("1", "9", "9", "9")};
  });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  std::string req_id;
  {
    auto stream = client->account_pnl("DU1", "");
    ASSERT_TRUE(stream);
    auto record = stream->next();
    ASSERT_TRUE(record);
    req_id = std::to_string(record->req_id);
    EXPECT_EQ(record->daily_pnl, 1.5);
    EXPECT_EQ(record->unrealized_pnl, -2.0);
    EXPECT_EQ(record->realized_pnl, 3.0);
    ASSERT_TRUE(client->managed_accounts());  // the record for another request has come by now
    // By now the other record has been handled, so an empty poll means it was kept out and not
    // merely late.
    EXPECT_FALSE(stream->poll());
  }
  EXPECT_EQ(received(server, "92"), (std::vector<Fields>{{"92", req_id, "DU1", ""}}));
  // This feed has no end of its own; releasing the stream at the close of the block is what makes
  // the client send the cancel.
  auto cancel = server.wait_for(93);
  ASSERT_TRUE(cancel);
  EXPECT_EQ(*cancel, (Fields{"93", req_id}));
}

TEST(TwsClient, ConnectionEndEndsStreamsAndLaterRequestsFail) {
  sim::TwsSim server;
  // With no rows and no end message, the position stream is still open when the connection drops.
  server.on(61, [](const Fields&) { return std::vector<Fields>{}; });
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  auto pnl = client->account_pnl("DU1", "");
  auto positions = client->positions();
  ASSERT_TRUE(pnl && positions);
  ASSERT_TRUE(server.wait_for(61));
  // The waiter may or may not have reached next() when the connection goes. Either way next() must
  // return empty, or the join below would hang.
  std::thread waiter([&] { EXPECT_FALSE(positions->next()); });
  server.drop_clients();
  waiter.join();
  EXPECT_FALSE(pnl->next());
  EXPECT_TRUE(pnl->error());
  // With the connection gone, new requests must give an error result, not wait for an answer that
  // cannot come.
  EXPECT_FALSE(client->positions());
  EXPECT_FALSE(client->managed_accounts());
  EXPECT_FALSE(client->all_open_orders());
}

// Streams may outlive the client that made them. Releasing it must wake a reader on another thread
// and leave the remaining streams finished.
TEST(TwsClient, ReleasingTheClientEndsItsStreams) {
  sim::TwsSim server;
  auto client = connect_client(server, 7);
  ASSERT_TRUE(client);
  auto updates = client->order_updates();
  auto pnl = client->account_pnl("DU1", "");
  ASSERT_TRUE(updates && pnl);
  std::thread waiter([&] { EXPECT_FALSE(pnl->next()); });
  // Gives up the test's only handle to the client while the waiter may be inside next(). The
  // stream objects themselves stay alive until the test returns.
  client.reset();
  waiter.join();
  EXPECT_FALSE(updates->next());
}

}  // namespace
