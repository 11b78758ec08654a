#include <gtest/gtest.h>

#include <thread>

#include "cli_test_support.hpp"
#include "update_stream.hpp"

namespace tellaro::cli {
namespace {

using namespace std::chrono_literals;
using testing::exit_code_of;
using testing::RecordingConsole;

BrokerUpdate switched(std::string id) { return update::AccountSwitched{std::move(id)}; }

std::string switched_id(const BrokerUpdate& update) {
  return std::get<update::AccountSwitched>(update).account_id;
}

TEST(UpdateStream, DrainHandsOverWhatIsQueuedAndStops) {
  auto [sender, receiver] = make_update_channel();
  for (const char* id : {"a", "b", "c"}) sender.send(switched(id));
  std::vector<std::string> seen;
  drain_update_channel(receiver, [&](BrokerUpdate& u) { seen.push_back(switched_id(u)); });
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "c"}));

  // Nothing queued (senders alive) and a closed channel both end the drain at once.
  drain_update_channel(receiver, [&](BrokerUpdate&) { ADD_FAILURE(); });
  sender.release();
  drain_update_channel(receiver, [&](BrokerUpdate&) { ADD_FAILURE(); });
}

TEST(UpdateStream, NextUpdateBeforeGivesUpdatesFromAnotherThreadThenClosed) {
  auto [sender, receiver] = make_update_channel();
  std::thread feeder([tx = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.send(switched("late"));
    tx.send(switched("later"));
  });
  auto deadline = std::chrono::steady_clock::now() + 30s;
  std::vector<std::string> seen;
  for (;;) {
    NextUpdate next = next_update_before(receiver, deadline);
    if (std::holds_alternative<ChannelClosed>(next)) break;
    ASSERT_TRUE(std::holds_alternative<BrokerUpdate>(next));
    seen.push_back(switched_id(std::get<BrokerUpdate>(next)));
  }
  feeder.join();
  EXPECT_EQ(seen, (std::vector<std::string>{"late", "later"}));
}

TEST(UpdateStream, NextUpdateBeforeTimesOut) {
  auto [sender, receiver] = make_update_channel();
  // Still silent at the deadline.
  auto next = next_update_before(receiver, std::chrono::steady_clock::now() + 10ms);
  EXPECT_TRUE(std::holds_alternative<WaitTimedOut>(next));
  // A deadline already passed gives timed out without receiving what is queued.
  sender.send(switched("queued"));
  next = next_update_before(receiver, std::chrono::steady_clock::now() - 1ms);
  EXPECT_TRUE(std::holds_alternative<WaitTimedOut>(next));
  next = next_update_before(receiver, std::chrono::steady_clock::now() + 1s);
  ASSERT_TRUE(std::holds_alternative<BrokerUpdate>(next));
  EXPECT_EQ(switched_id(std::get<BrokerUpdate>(next)), "queued");
}

TEST(UpdateStream, StarterIsConsumedAndItsFailureEndsTheRun) {
  RecordingConsole console;
  BrokerSession session;
  int calls = 0;
  session.start_stream = [&]() -> Result<StartedStream> {
    ++calls;
    return BrokerError::websocket("socket gone");
  };
  EXPECT_EQ(exit_code_of([&] { start_update_stream(session, console); }), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(session.start_stream);
  EXPECT_EQ(console.err_text, "Failed to start WS stream: WebSocket error: socket gone\n");
  EXPECT_EQ(console.out_text, "");
}

}  // namespace
}  // namespace tellaro::cli
