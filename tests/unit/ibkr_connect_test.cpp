/*
 * Tests ibkr_connect from the choice of client id to the end of the update stream, against a
 * TwsSim whose replies are scripted before the connect. The order of the steps is part of what is
 * checked: the account is chosen and the live-account guard applied before positions, orders or
 * the summary are requested, so a refused connect must leave those requests unsent. A successful
 * connect returns a session with a snapshot, a broker and a stream to start; updates then flow to
 * one receiver until the broker disconnects.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "ibkr/connect.hpp"
#include "ibkr/ibkr_broker.hpp"
#include "ibkr_test_support.hpp"
#include "tws_sim.hpp"

namespace ibkr = tellaro::ibkr;
namespace sim = tellaro::sim;
namespace msg = tellaro::sim::msg;

namespace {

using Fields = sim::Fields;
using tellaro::ErrorKind;
using tellaro::RecvStatus;
using tellaro::ibkr::testing::received;
using tellaro::ibkr::testing::returns_within;

// A gateway that manages `accounts` and holds one position, no open orders and one summary row.
void script(sim::TwsSim& server, const std::string& accounts) {
  // The handler keeps its own copy of the account list, because it runs long after this function
  // has returned.
  server.on(17, [accounts](const Fields&) {
    return std::vector<Fields>{msg::managed_accounts(accounts)};
  });
  server.on(61, [](const Fields&) {
    msg::SimContract c;
    c.con_id = 1;
    c.symbol = "AAPL";
    return std::vector<Fields>{msg::position("DU1", c, "5", "100"), msg::position_end()};
  });
  server.on(16, [](const Fields&) { return std::vector<Fields>{msg::open_order_end()}; });
  // The reply repeats the request id from field 2, and the end marker completes the summary.
  server.on(62, [](const Fields& r) {
    return std::vector<Fields>{msg::account_summary(r[2], "DU1", "NetLiquidation", "1000", "USD"),
                               msg::account_summary_end(r[2])};
  });
}

// Leaves the account id unset, in which case the connect picks the first managed account; tests
// that need another one set it afterwards.
tellaro::config::Config config_for(const sim::TwsSim& server) {
  tellaro::config::Config config;
  config.broker.broker_type = tellaro::config::BrokerType::Ibkr;
  config.broker.gateway_address = server.address();
  return config;
}

// One-millisecond polling keeps the streaming test short, while two seconds leave room for a
// normal handshake. The test of silent gateways replaces the handshake limit with its own.
ibkr::Timings fast() {
  ibkr::Timings t;
  t.order_poll_idle = std::chrono::milliseconds(1);
  t.poller_tick = std::chrono::milliseconds(1);
  t.poller_ticks = 2;
  t.handshake_limit = std::chrono::milliseconds(2000);
  return t;
}

TEST(IbkrConnectHint, PicksTheFirstMatchingRowCaseSensitively) {
  const std::string rejected =
      " \u2014 TWS/Gateway may have rejected the connection (duplicate client_id, or handshake "
      "failed). Check that TWS is running and API connections are enabled.";
  const std::string running = " \u2014 is TWS/Gateway running and accepting API connections?";
  struct Case {
    std::string error, hint;
  };
  // The first row contains the key phrases of both hints. The rejection hint wins although
  // "Connection refused" comes first in the text, so it is the order of the table that decides. A
  // capital R in "Refused" matches nothing and gives no hint.
  const Case cases[] = {
      {"Connection refused; failed to fill whole buffer", rejected},
      {"read: connection reset by peer", rejected},
      {"connect: Connection refused", running},
      {"No connection: cannot resolve x", running},
      {"connect: Connection Refused", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ibkr::ibkr_connect_hint(c.error), c.hint) << c.error;
}

TEST(IbkrConnect, EachCallUsesTheNextClientIdAlsoAfterAFailure) {
  tellaro::config::Config config;
  // An address without a port fails before any gateway is needed, so this test runs without a
  // simulator.
  config.broker.gateway_address = "no-port-here";
  config.broker.client_id = 7;
  testing::internal::CaptureStderr();
  auto first = ibkr::ibkr_connect(config, fast());
  auto second = ibkr::ibkr_connect(config, fast());
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(first);
  ASSERT_FALSE(second);
  EXPECT_EQ(first.error().kind(), ErrorKind::Config);
  const std::string prefix = "Failed to connect to TWS/Gateway at no-port-here (client_id=";
  ASSERT_EQ(first.error().text().rfind(prefix, 0), 0u) << first.error().text();
  // The id follows the prefix directly, and stoi stops at the closing bracket, so "7): ..." gives
  // 7.
  int id1 = std::stoi(first.error().text().substr(prefix.size()));
  int id2 = std::stoi(second.error().text().substr(prefix.size()));
  // The first id gets only a lower bound, so the test also holds when the count is already above
  // the configured 7. The second must be exactly one higher even though the first connect failed.
  EXPECT_GE(id1, 7);
  EXPECT_EQ(id2, id1 + 1);
  // The hint is joined to the end of the connection error, here the one for a gateway that cannot
  // be reached.
  EXPECT_NE(first.error().text().find(
                "No connection: no port in no-port-here \u2014 is TWS/Gateway running"),
            std::string::npos)
      << first.error().text();
  EXPECT_NE(
      err.find("[ibkr] connecting to no-port-here with client_id=" + std::to_string(id1) + "\n"),
      std::string::npos)
      << err;
}

TEST(IbkrConnect, LiveAccountIsRefusedBeforeAnyFetchUnlessAllowed) {
  sim::TwsSim server;
  script(server, "DU1,U2");
  auto config = config_for(server);
  // U2 is managed by this login, so the refusal comes from the live-account guard and not from the
  // check that the account exists.
  config.account.id = "U2";
  auto refused = ibkr::ibkr_connect(config, fast());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::LiveAccountGuard);
  ASSERT_NE(refused.error().guard(), nullptr);
  EXPECT_EQ(refused.error().guard()->account, "U2");
  EXPECT_EQ(refused.error().guard()->paper_money, std::optional<bool>(false));
  // These three counts show that the guard ran before any positions, summary or orders were
  // requested.
  EXPECT_TRUE(received(server, "61").empty());
  EXPECT_TRUE(received(server, "62").empty());
  EXPECT_TRUE(received(server, "16").empty());

  // The same simulator serves the second connect, so the permission flag is the only thing that
  // changed between the refusal and the success.
  config.account.allow_live = true;
  auto allowed = ibkr::ibkr_connect(config, fast());
  ASSERT_TRUE(allowed) << allowed.error().text();
  ASSERT_TRUE(allowed->state.current_account);
  EXPECT_EQ(allowed->state.current_account->id, "U2");
}

TEST(IbkrConnect, TheConfiguredAccountMustBeManaged) {
  struct Case {
    std::string accounts;
    std::optional<std::string> id;
    std::string current;  // empty: the connect fails with `error`
    std::string error;
  };
  // With no id the first account is used. A configured id must match a whole entry with its case:
  // "du2" does not match DU2, and "DU" does not match DU1 although it is a prefix of it. The error
  // lists the managed accounts and shows control characters in escaped form.
  const Case cases[] = {
      {"DU1,DU2", std::nullopt, "DU1", ""},
      {"DU1,DU2", "DU2", "DU2", ""},
      {"DU1,DU2", "DU999", "", "Account DU999 is not one of this login's accounts (DU1, DU2)"},
      {"DU1,DU2", "du2", "", "Account du2 is not one of this login's accounts (DU1, DU2)"},
      {"DU1,DU\x1b[2J", "DU", "",
       "Account DU is not one of this login's accounts (DU1, DU\\x1b[2J)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id.value_or("no id"));
    sim::TwsSim server;
    script(server, c.accounts);
    auto config = config_for(server);
    config.account.id = c.id;
    auto session = ibkr::ibkr_connect(config, fast());
    if (c.current.empty()) {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error().kind(), ErrorKind::Config);
      EXPECT_EQ(session.error().text(), c.error);
      EXPECT_TRUE(received(server, "61").empty());
      EXPECT_TRUE(received(server, "62").empty());
    } else {
      ASSERT_TRUE(session) << session.error().text();
      ASSERT_TRUE(session->state.current_account);
      EXPECT_EQ(session->state.current_account->id, c.current);
      // The profit and loss request must name the chosen account as well, or the metrics would
      // belong to a different account than the rest of the session.
      auto pnl_request = server.wait_for(92);
      ASSERT_TRUE(pnl_request);
      EXPECT_EQ((*pnl_request)[2], c.current);
    }
  }
}

TEST(IbkrConnect, BuildsTheSnapshotAndStreamsPositionsOrdersAndMetrics) {
  sim::TwsSim server;
  script(server, "DU1,U2");
  auto session = ibkr::ibkr_connect(config_for(server), fast());
  ASSERT_TRUE(session) << session.error().text();
  ASSERT_TRUE(session->state.current_account);
  EXPECT_EQ(session->state.current_account->id, "DU1");
  ASSERT_EQ(session->state.accounts.size(), 2u);  // each managed id once
  EXPECT_EQ(session->state.accounts[0].id, "DU1");
  EXPECT_EQ(session->state.accounts[1].id, "U2");
  ASSERT_EQ(session->state.positions.size(), 1u);
  EXPECT_TRUE(session->state.orders.empty());
  ASSERT_TRUE(session->state.metrics);
  EXPECT_EQ(session->state.metrics->netLiquidation, std::optional<double>(1000));
  // Besides the account, this message supplies the request id in field 1, which the pushed update
  // below must carry to be matched to the request.
  auto pnl_request = server.wait_for(92);
  ASSERT_TRUE(pnl_request);
  EXPECT_EQ((*pnl_request)[2], "DU1");

  auto started = session->start_stream();
  ASSERT_TRUE(started);
  server.push(msg::pnl((*pnl_request)[1], "12.5", "3", "4"));
  // The snapshot held no orders, so a TSLA order in the stream can only come from this push.
  msg::SimOpenOrder order;
  order.order_id = 4;
  order.contract.symbol = "TSLA";
  order.account = "DU1";
  server.push(msg::open_order(order));

  bool saw_positions = false, saw_orders = false, saw_metrics = false;
  // The three kinds of update may arrive in any order and more than once, so the loop runs until
  // each has been seen. A missing one ends the test after ten seconds through the status check.
  while (!(saw_positions && saw_orders && saw_metrics)) {
    auto got = started->receiver.receive_for(std::chrono::seconds(10));
    ASSERT_EQ(got.status, RecvStatus::Ok);
    if (auto* p = std::get_if<tellaro::update::Positions>(&*got.update)) {
      EXPECT_EQ(p->account_id, "DU1");
      EXPECT_EQ(p->positions.size(), 1u);
      saw_positions = true;
    } else if (auto* o = std::get_if<tellaro::update::Orders>(&*got.update)) {
      EXPECT_EQ(o->account_id, "DU1");
      ASSERT_EQ(o->orders.size(), 1u);
      EXPECT_EQ(o->orders[0].instrument, std::optional<std::string>("TSLA"));
      saw_orders = true;
    } else if (auto* m = std::get_if<tellaro::update::AccountMetrics>(&*got.update)) {
      EXPECT_EQ(m->account_id, "DU1");
      // The three pushed values arrive as the day's net, the open and the closed profit and loss,
      // in that order. They are merged into the snapshot's metrics, so the net liquidation of 1000
      // must still be there, and settled funds, which the gateway never sent, stay without a
      // value.
      EXPECT_EQ(m->metrics.dayNetPl, std::optional<double>(12.5));
      EXPECT_EQ(m->metrics.openPl, std::optional<double>(3));
      EXPECT_EQ(m->metrics.dayClosedPl, std::optional<double>(4));
      EXPECT_EQ(m->metrics.netLiquidation, std::optional<double>(1000));
      EXPECT_EQ(m->metrics.settledFunds, std::nullopt);
      saw_metrics = true;
    }
  }

  // Disconnect ends all three threads, which releases every sending end.
  session->broker->disconnect();
  // Updates queued before the disconnect may still come out first, so they are read and dropped
  // until the channel reports its end. A timeout here would mean that a sending end is still held.
  for (;;) {
    auto got = started->receiver.receive_for(std::chrono::seconds(10));
    if (got.status == RecvStatus::Disconnected) break;
    ASSERT_EQ(got.status, RecvStatus::Ok);
  }
}

TEST(IbkrConnect, NoManagedAccountFailsTheConnect) {
  // An empty reply, commas only, or no reply before the connection goes.
  for (const char* reply : std::initializer_list<const char*>{"", ",", ",,", nullptr}) {
    sim::TwsSimOptions options;
    options.accounts = reply ? reply : "";  // also what TWS sends unasked after start-API
    sim::TwsSim server(options);
    script(server, options.accounts);
    // Replaces the handler set by script(), so that the request for accounts gets no answer. This
    // must come after script().
    if (!reply) server.on(17, [](const Fields&) { return std::vector<Fields>{}; });
    // Runs beside the connect, which blocks the main thread. For a null reply it waits until the
    // account request has arrived and then cuts the connection; in the other cases it returns at
    // once.
    std::thread dropper([&] {
      if (reply) return;
      server.wait_for(17);
      server.drop_clients();
    });
    auto session = ibkr::ibkr_connect(config_for(server), fast());
    dropper.join();
    ASSERT_FALSE(session) << (reply ? reply : "no reply");
    EXPECT_EQ(session.error().kind(), ErrorKind::Config);
    // The four cases share one error text: a list made only of commas counts as naming no account,
    // just as an empty or missing one does.
    EXPECT_EQ(session.error().text(), "No managed accounts returned by TWS");
    EXPECT_TRUE(received(server, "61").empty());
  }
}

// A gateway that stays silent fails the connect once a limit has passed, with a Config error that
// says what did not come: an address whose SYN goes unanswered, a gateway that names no account.
TEST(IbkrConnect, SilenceFailsTheConnectWithinItsLimits) {
  struct Case {
    std::string name;
    sim::TwsSimOptions options;
    std::string prefix, suffix;  // of the error text; {address} stands for the simulator's
    std::chrono::milliseconds handshake_limit{2000};
  };
  Case no_answer{"no answer to the SYN",
                 {},
                 "Failed to connect to TWS/Gateway at {address} (client_id=",
                 "): connect to {address}: Connection timed out"};
  // The simulator leaves the connection attempt itself unanswered, so the handshake limit of 300
  // ms has to end it.
  no_answer.options.answer_connects = false;
  no_answer.handshake_limit = std::chrono::milliseconds(300);
  Case no_accounts{"no account named",
                   {},
                   "Failed to get managed accounts: TWS named no account",
                   " within 0.3 s"};
  // Without this the simulator would send the account list unasked, and the connect could succeed
  // although its request is ignored.
  no_accounts.options.unsolicited_accounts = false;
  for (const Case& c : {no_answer, no_accounts}) {
    SCOPED_TRACE(c.name);
    sim::TwsSim server(c.options);
    script(server, "DU1");
    server.on(17, [](const Fields&) { return std::vector<Fields>{}; });
    auto timings = fast();
    timings.handshake_limit = c.handshake_limit;
    timings.accounts_limit = std::chrono::milliseconds(300);
    // Fills in the simulator's address, which is known only once the server exists. The 9 is the
    // length of "{address}", and the loop replaces repeated occurrences too.
    auto place = [&](std::string text) {
      for (auto at = text.find("{address}"); at != std::string::npos; at = text.find("{address}")) {
        text.replace(at, 9, server.address());
      }
      return text;
    };
    testing::internal::CaptureStderr();
    // The bound of 20 s is far above the limits under test, so it is reached only if one of them
    // fails to work; dropping the connections then frees a blocked connect.
    auto session = returns_within(
        std::chrono::seconds(20), [&] { return ibkr::ibkr_connect(config_for(server), timings); },
        [&] { server.drop_clients(); });
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().kind(), ErrorKind::Config);
    const std::string& text = session.error().text();
    const std::string prefix = place(c.prefix), suffix = place(c.suffix);
    // The text is checked from both ends because the part between them varies: in the first case
    // it holds the client id.
    EXPECT_EQ(text.rfind(prefix, 0), 0u) << text;
    // The size is compared first, since a text shorter than the suffix would make the unsigned
    // subtraction wrap around and compare() throw.
    EXPECT_TRUE(text.size() >= suffix.size() &&
                text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0)
        << text;
    EXPECT_TRUE(received(server, "61").empty());
  }
}

}  // namespace
