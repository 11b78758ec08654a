/*
 * Exercises the channel that carries updates from a sender to a receiver: draining what is queued,
 * waiting up to a deadline, and the history wait, which lets a message that is already arriving
 * finish. Updates are told apart by the account id they carry, so the tests compare lists of ids
 * in arrival order. Where timing matters, a second thread feeds the channel while the test thread
 * waits on it. The last test leaves the channel aside and checks how a failing stream starter ends
 * the run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "cli_test_support.hpp"
#include "update_stream.hpp"

namespace tellaro::cli {
namespace {

using namespace std::chrono_literals;
using testing::exit_code_of;
using testing::RecordingConsole;

BrokerUpdate switched(std::string id) { return update::AccountSwitched{std::move(id)}; }

// std::get throws on any other kind of update, so a wrong kind fails the test instead of passing
// as an empty id.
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
  // The sender moves into the thread's lambda and is destroyed with it. That destruction closes
  // the channel, which is what ends the loop below.
  std::thread feeder([tx = std::move(sender)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.send(switched("late"));
    tx.send(switched("later"));
  });
  // Thirty seconds only bounds a hang. The loop is meant to end by the closed channel, and a
  // time-out fails the assertion on the variant.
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
  // The update passed over by the expired wait must still be queued, so a wait with time left
  // finds it.
  next = next_update_before(receiver, std::chrono::steady_clock::now() + 1s);
  ASSERT_TRUE(std::holds_alternative<BrokerUpdate>(next));
  EXPECT_EQ(switched_id(std::get<BrokerUpdate>(next)), "queued");
}

TEST(UpdateStream, HistoryWaitReadsWhatWasArrivingAtTheDeadlineToItsEnd) {
  // A sender noting bytes as the push reader does; the wait ends 200 ms in, its cap 600 ms on.
  using Feed = std::function<void(UpdateSender&)>;
  // Sleeps to a point counted from the start of the case, so earlier steps do not shift later
  // ones.
  auto at = [](std::chrono::milliseconds t, std::chrono::steady_clock::time_point start) {
    std::this_thread::sleep_until(start + t);
  };
  enum class End { timed_out, cut, lost };
  struct Case {
    const char* name;
    Feed feed;
    std::vector<std::string> seen;
    End end;
    std::string why;
    // A lower bound only, so a slow machine cannot fail the case.
    std::chrono::milliseconds at_least;
  };
  // Declared before the table because the feeds capture it by reference. It is set anew for each
  // case before the feeder thread starts.
  std::chrono::steady_clock::time_point start;
  const std::vector<Case> cases = {
      {"whole before the deadline; later messages unread",
       [&](UpdateSender& tx) {
         // Bytes received but not yet handled mark a message as arriving. Here all 50 are handled
         // at once, so nothing is pending at 200 ms and the wait ends there.
         tx.received(50);
         tx.send(switched("a"));
         tx.handled(50);
         at(300ms, start);
         tx.received(100);
         tx.send(switched("late"));
         tx.handled(100);
       },
       {"a"},
       End::timed_out,
       "",
       200ms},
      {"arriving at the deadline, whole within the cap",
       [&](UpdateSender& tx) {
         tx.received(50);
         // At 200 ms the 50 bytes are still unhandled, so the wait runs on. The message is whole
         // at 400 ms, inside the cap at 200 + 600 = 800 ms.
         at(400ms, start);
         tx.send(switched("a"));
         tx.handled(50);
         tx.received(100);  // the next message, begun after the deadline
         tx.send(switched("late"));
         tx.handled(100);
       },
       {"a"},
       End::timed_out,
       "",
       400ms},
      {"arriving at the deadline, still arriving at the cap",
       [&](UpdateSender& tx) { tx.received(50); },
       {},
       End::cut,
       "still arriving 600 ms past the wait",
       800ms},
      {"arriving at the deadline, then quiet",
       [&](UpdateSender& tx) {
         tx.received(50);
         at(300ms, start);
         tx.stalled("no data for 100 ms inside a frame");
       },
       {},
       End::cut,
       "no data for 100 ms inside a frame",
       300ms},
      {"arriving at the deadline, then lost",
       [&](UpdateSender& tx) {
         tx.received(50);
         at(300ms, start);
         tx.release_lost("reset");
       },
       {},
       End::lost,
       "reset",
       300ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [sender, receiver] = make_update_channel();
    start = std::chrono::steady_clock::now();
    // The sender outlives the wait, as the reader thread's does.
    std::thread feeder([&c, &tx = sender] { c.feed(tx); });
    HistoryWait wait(receiver, start + 200ms, 600ms);
    std::vector<std::string> seen;
    NextUpdate next;
    for (;;) {
      next = wait.next();
      auto* update = std::get_if<BrokerUpdate>(&next);
      if (!update) break;
      seen.push_back(switched_id(*update));
    }
    // Taken before the join, since the feeder may sleep longer than the wait lasts and would hide
    // a wait that ended too early.
    const auto took = std::chrono::steady_clock::now() - start;
    feeder.join();
    EXPECT_EQ(seen, c.seen);
    switch (c.end) {
      case End::timed_out:
        EXPECT_TRUE(std::holds_alternative<WaitTimedOut>(next));
        break;
      case End::cut:
        ASSERT_TRUE(std::holds_alternative<WaitCut>(next));
        EXPECT_EQ(std::get<WaitCut>(next).why, c.why);
        break;
      case End::lost:
        ASSERT_TRUE(std::holds_alternative<ChannelClosed>(next));
        EXPECT_EQ(std::get<ChannelClosed>(next).lost, c.why);
        break;
    }
    EXPECT_GE(took, c.at_least);
  }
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
  // The starter is emptied even though it failed, so it cannot be called a second time.
  EXPECT_FALSE(session.start_stream);
  EXPECT_EQ(console.err_text, "Failed to start WS stream: WebSocket error: socket gone\n");
  EXPECT_EQ(console.out_text, "");
}

}  // namespace
}  // namespace tellaro::cli
