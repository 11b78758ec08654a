/*
 * Runs the order pump on its own thread against a simulated TWS server and checks the updates that
 * leave the channel. A test pushes open orders and statuses to the client's connection; the pump
 * joins those that belong together and sends an update once it has an open order to show. The
 * fixture owns the server, broker, receiver and thread, and has to set the shutdown flag before it
 * joins the thread. The tests read the updates in the order of the pushes, so an extra or missing
 * one shows up at the next check.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "ibkr/order_pump.hpp"
#include "tws_sim.hpp"

namespace ibkr = tellaro::ibkr;
namespace tws = tellaro::ibkr::tws;
namespace sim = tellaro::sim;
namespace msg = tellaro::sim::msg;

namespace {

using tellaro::RecvStatus;

// Limits the wait for one update. A passing test goes on as soon as the update arrives, so only a
// failure takes this long.
constexpr auto kBound = std::chrono::seconds(10);

// Members are destroyed in reverse order, so the server, declared first, outlives the broker and
// its client.
struct PumpRun {
  sim::TwsSim server;
  std::shared_ptr<ibkr::IbkrBroker> broker;
  tellaro::UpdateReceiver receiver;
  std::thread thread;

  // Fatal assertions cannot be used in a constructor, so a failure is recorded and the constructor
  // returns with broker still null. That is why each test checks run.broker first.
  PumpRun() {
    auto client = tws::Client::connect(server.address(), 9);
    if (!client) {
      ADD_FAILURE() << client.error().text;
      return;
    }
    // The subscription is made before the constructor returns, so it is in place for everything a
    // test pushes.
    auto updates = client.value()->order_updates();
    if (!updates) {
      ADD_FAILURE() << updates.error().text;
      return;
    }
    broker = std::make_shared<ibkr::IbkrBroker>(client.value(), "DU1");
    auto [sender, rx] = tellaro::make_update_channel();
    receiver = std::move(rx);
    ibkr::Timings timings;
    timings.order_poll_idle = std::chrono::milliseconds(1);
    // The sender moves into the thread's function and goes away with it, which is how the receiver
    // can see Disconnected after the pump has returned.
    thread = std::thread([updates = std::move(updates.value()), b = broker,
                          sender = std::move(sender), timings]() mutable {
      ibkr::pump_ibkr_order_updates(std::move(updates), b, sender, b->shutdown(), timings);
    });
  }
  // The flag must be set before the join, or a pump that is still running would never let the join
  // return. The joinable check covers tests that have joined the thread themselves and a
  // constructor that returned early.
  ~PumpRun() {
    if (broker) broker->shutdown()->store(true);
    if (thread.joinable()) thread.join();
  }

  // On failure this returns an empty update, so the caller's size check stops the test before it
  // reads orders[0].
  tellaro::update::Orders next_orders() {
    auto got = receiver.receive_for(kBound);
    if (got.status != RecvStatus::Ok) {
      ADD_FAILURE() << "no update";
      return {};
    }
    auto* orders = std::get_if<tellaro::update::Orders>(&*got.update);
    if (!orders) {
      ADD_FAILURE() << "not an Orders update";
      return {};
    }
    return *orders;
  }
};

// The contract id follows the order id, so order 7 trades contract 107 and two orders never share
// a contract by accident.
msg::SimOpenOrder sim_open_order(int32_t id, const std::string& symbol, const std::string& price) {
  msg::SimOpenOrder o;
  o.order_id = id;
  o.contract.con_id = 100 + id;
  o.contract.symbol = symbol;
  o.lmt_price = price;
  o.account = "DU1";
  return o;
}

msg::SimOrderStatus status(int32_t id, const std::string& text, const std::string& filled) {
  msg::SimOrderStatus s;
  s.order_id = id;
  s.status = text;
  s.filled = filled;
  s.remaining = "0";
  return s;
}

TEST(IbkrOrderPump, CombinesStatusesAndOpenOrdersByIdInEitherOrder) {
  PumpRun run;
  ASSERT_TRUE(run.broker);
  // A status ahead of its open order waits for it; notices of other kinds send nothing.
  run.server.push(msg::order_status(status(7, "Submitted", "2")));
  run.server.push(msg::commission_report("e1", "1.5"));
  run.server.push(msg::open_order(sim_open_order(7, "AAPL", "10.5")));
  // Three messages were pushed, but the first update already has the symbol and price of the open
  // order, so the status alone produced nothing.
  auto first = run.next_orders();
  EXPECT_EQ(first.account_id, "DU1");
  ASSERT_EQ(first.orders.size(), 1u);
  EXPECT_EQ(first.orders[0].instrument, std::optional<std::string>("AAPL"));
  EXPECT_EQ(first.orders[0].limitPrice, std::optional<double>(10.5));
  EXPECT_EQ(first.orders[0].filledQuantity, std::optional<double>(2));

  // An open order with no status ever seen, then a status for it.
  run.server.push(msg::open_order(sim_open_order(8, "MSFT", "20")));
  auto second = run.next_orders();
  ASSERT_EQ(second.orders.size(), 1u);
  EXPECT_EQ(second.orders[0].instrument, std::optional<std::string>("MSFT"));
  // This makes the next check meaningful: the 3 filled must come from the status pushed below and
  // not have been there before.
  EXPECT_NE(second.orders[0].filledQuantity, std::optional<double>(3));
  run.server.push(msg::order_status(status(8, "Filled", "3")));
  auto third = run.next_orders();
  ASSERT_EQ(third.orders.size(), 1u);
  EXPECT_EQ(third.orders[0].instrument, std::optional<std::string>("MSFT"));
  EXPECT_EQ(third.orders[0].limitPrice, std::optional<double>(20));
  EXPECT_EQ(third.orders[0].filledQuantity, std::optional<double>(3));

  // A repeated open order with a new price keeps the last status.
  run.server.push(msg::open_order(sim_open_order(7, "AAPL", "11")));
  auto fourth = run.next_orders();
  ASSERT_EQ(fourth.orders.size(), 1u);
  EXPECT_EQ(fourth.orders[0].limitPrice, std::optional<double>(11));
  EXPECT_EQ(fourth.orders[0].filledQuantity, std::optional<double>(2));
  // The status after it joins that new record, not the first.
  run.server.push(msg::order_status(status(7, "Filled", "5")));
  auto fifth = run.next_orders();
  ASSERT_EQ(fifth.orders.size(), 1u);
  EXPECT_EQ(fifth.orders[0].limitPrice, std::optional<double>(11));
  EXPECT_EQ(fifth.orders[0].filledQuantity, std::optional<double>(5));
  // Seven messages gave five updates and no more. Empty instead of Disconnected also shows that
  // the pump is still running.
  EXPECT_EQ(run.receiver.try_receive().status, RecvStatus::Empty);
}

// Two API clients may each have an order 7, and orders placed in TWS all have id 0: a status
// is combined only with the order of its client and id, or of its permId.
TEST(IbkrOrderPump, CombinesAStatusWithItsOwnOrderOnly) {
  PumpRun run;
  ASSERT_TRUE(run.broker);
  auto order = [](int32_t client, int32_t id, int64_t perm_id, const std::string& symbol) {
    msg::SimOpenOrder o = sim_open_order(id, symbol, "1");
    o.client_id = client;
    o.perm_id = perm_id;
    return o;
  };
  auto progress = [](int32_t client, int32_t id, int64_t perm_id, const std::string& text) {
    msg::SimOrderStatus s = status(id, text, "4");
    s.client_id = client;
    s.perm_id = perm_id;
    return s;
  };
  // Reduces the next update to "SYMBOL STATUS" for one comparison. An update without exactly one
  // order gives a text that no check expects.
  auto shown = [&run] {
    auto got = run.next_orders();
    if (got.orders.size() != 1) return std::string("not one order");
    return got.orders[0].instrument.value_or("?") + " " + got.orders[0].status.value_or("?");
  };
  run.server.push(msg::open_order(order(1, 7, 71, "MINE")));
  EXPECT_EQ(shown(), "MINE WORKING");
  // This status shares id 7 with MINE but has client 2 and permId 72. Joined by id alone, it would
  // make the next update "MINE CANCELLED".
  run.server.push(msg::order_status(progress(2, 7, 72, "Cancelled")));
  run.server.push(msg::open_order(order(2, 7, 72, "THEIRS")));
  EXPECT_EQ(shown(), "THEIRS CANCELLED");  // nothing came of the status for MINE
  run.server.push(msg::order_status(progress(1, 7, 71, "Filled")));
  EXPECT_EQ(shown(), "MINE FILLED");

  run.server.push(msg::open_order(order(0, 0, 801, "BYHAND")));
  EXPECT_EQ(shown(), "BYHAND WORKING");
  // Client and id are both 0, as for BYHAND, so only permId 802 against 801 keeps this status
  // waiting for OTHER.
  run.server.push(msg::order_status(progress(0, 0, 802, "Filled")));
  run.server.push(msg::open_order(order(0, 0, 802, "OTHER")));
  EXPECT_EQ(shown(), "OTHER FILLED");
  EXPECT_EQ(run.receiver.try_receive().status, RecvStatus::Empty);
}

TEST(IbkrOrderPump, EndsAtTheFirstFailedSendAfterTheReceiverIsReleased) {
  PumpRun run;
  ASSERT_TRUE(run.broker);
  // With the receiver released, the pump learns that nobody is listening only when it next tries
  // to send, so the test has to push an order.
  run.receiver.release();
  run.server.push(msg::open_order(sim_open_order(1, "AAPL", "1")));
  run.thread.join();
  // The flag is still unset, so the failed send ended the pump, and the pump does not raise the
  // flag itself.
  EXPECT_FALSE(run.broker->shutdown()->load());
}

TEST(IbkrOrderPump, ReturnsOnceTheFlagIsSet) {
  PumpRun run;
  ASSERT_TRUE(run.broker);
  // Nothing has been pushed, so the pump must notice the flag while it is idle.
  run.broker->shutdown()->store(true);
  run.thread.join();
  EXPECT_EQ(run.receiver.try_receive().status, RecvStatus::Disconnected);
}

}  // namespace
