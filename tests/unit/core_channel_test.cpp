/*
 * Checks the channel that carries updates from one or more senders to a single receiver. A send
 * gives back nothing when the update was queued and the update itself when the receiver has gone.
 * The receiver drains the queue first and reports Disconnected once the last sender has left.
 * Every test makes its own channel, so they share no state.
 */
#include <gtest/gtest.h>

#include <thread>

#include "channel.hpp"

namespace tellaro {
namespace {

using namespace std::chrono_literals;

// Needs a result with status Ok that holds an AccountSwitched; std::get throws for another kind of
// update.
std::string account_of(const Received& r) {
  return std::get<update::AccountSwitched>(*r.update).account_id;
}

TEST(UpdateChannel, DeliversInOrderThenReportsDisconnected) {
  auto [tx, rx] = make_update_channel();
  EXPECT_EQ(rx.try_receive().status, RecvStatus::Empty);
  EXPECT_FALSE(tx.send(update::AccountSwitched{"1"}));
  UpdateSender copy = tx;
  EXPECT_FALSE(copy.send(update::AccountSwitched{"2"}));
  tx.release();
  // The copy keeps the channel open after tx has gone, so this send is still accepted.
  EXPECT_FALSE(copy.send(update::AccountSwitched{"3"}));
  copy.release();

  // What was queued before the last sender went is still delivered first.
  for (const char* want : {"1", "2", "3"}) {
    Received r = rx.try_receive();
    ASSERT_EQ(r.status, RecvStatus::Ok);
    EXPECT_EQ(account_of(r), want);
  }
  EXPECT_EQ(rx.try_receive().status, RecvStatus::Disconnected);
  EXPECT_EQ(rx.receive_for(1s).status, RecvStatus::Disconnected);
}

TEST(UpdateChannel, ALostStreamIsToldAfterWhatCameBeforeIt) {
  auto [tx, rx] = make_update_channel();
  UpdateSender other = tx;
  EXPECT_FALSE(tx.send(update::AccountSwitched{"1"}));
  tx.release_lost("reset");
  // Another sender still feeds the channel: not disconnected yet, and the loss waits its turn.
  Received first = rx.try_receive();
  ASSERT_EQ(first.status, RecvStatus::Ok);
  EXPECT_EQ(first.lost, std::nullopt);
  // The loss of tx is held back while the other sender lives, so this reads as an empty queue.
  EXPECT_EQ(rx.try_receive().status, RecvStatus::Empty);
  other.release_lost("later");
  Received closed = rx.receive_for(1s);
  EXPECT_EQ(closed.status, RecvStatus::Disconnected);
  EXPECT_EQ(closed.lost, "reset");  // the first word is kept

  auto [clean_tx, clean_rx] = make_update_channel();
  clean_tx.release();
  EXPECT_EQ(clean_rx.try_receive().lost, std::nullopt);
}

TEST(UpdateChannel, SendAfterReceiverReleasedHandsTheUpdateBack) {
  auto [tx, rx] = make_update_channel();
  rx.release();
  auto back = tx.send(update::AccountSwitched{"kept"});
  ASSERT_TRUE(back);
  EXPECT_EQ(std::get<update::AccountSwitched>(*back).account_id, "kept");
}

TEST(UpdateChannel, ReceiveWithDeadline) {
  auto [tx, rx] = make_update_channel();
  EXPECT_EQ(rx.receive_for(10ms).status, RecvStatus::TimedOut);

  // The sender is moved, not copied: one left behind in this scope would keep the channel open and
  // the last receive would time out.
  std::thread sender([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    (void)tx.send(update::Idle{});
    // Dropping the sender here wakes a waiting receiver with "disconnected".
  });
  Received first = rx.receive_for(10s);
  ASSERT_EQ(first.status, RecvStatus::Ok);
  EXPECT_TRUE(std::holds_alternative<update::Idle>(*first.update));
  EXPECT_EQ(rx.receive_for(10s).status, RecvStatus::Disconnected);
  sender.join();
}

TEST(UpdateChannel, ManySendersFromThreads) {
  auto [tx, rx] = make_update_channel();
  std::vector<std::thread> threads;
  // Each value packs thread and sequence: thread 2 at i = 6 sends 2006, which splits back into
  // 2006 / 1000 = 2 and 2006 % 1000 = 6.
  for (int t = 0; t < 4; ++t) {
    // An init-capture: clang 14 cannot capture a structured binding.
    threads.emplace_back([sender = tx, t] {
      for (int i = 0; i < 250; ++i) {
        (void)sender.send(update::AccountSwitched{std::to_string(t * 1000 + i)});
      }
    });
  }
  // Without this the loop below would end in TimedOut instead of Disconnected.
  tx.release();
  // Starts at -1 so that sequence number 0 passes the strict comparison.
  std::vector<int> last(4, -1);
  int total = 0;
  while (true) {
    Received r = rx.receive_for(10s);
    if (r.status != RecvStatus::Ok) {
      EXPECT_EQ(r.status, RecvStatus::Disconnected);
      break;
    }
    int v = std::stoi(account_of(r));
    // Per-sender order is kept.
    EXPECT_GT(v % 1000, last[v / 1000]);
    last[v / 1000] = v % 1000;
    ++total;
  }
  EXPECT_EQ(total, 1000);
  for (auto& t : threads) t.join();
}

}  // namespace
}  // namespace tellaro
