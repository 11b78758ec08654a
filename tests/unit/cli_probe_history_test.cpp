/*
 * Runs the history probe against a fake session and checks the full text it writes: complete
 * orders on standard output, progress and other events on standard error. Orders reach it in three
 * ways, and each is reported differently: from the session state, from updates queued before the
 * request, and from the answer to it. The session must be filled before the run, because the probe
 * reads the first two ahead of its request.
 */
#include <gtest/gtest.h>

#include <regex>

#include "cli_test_support.hpp"
#include "dates.hpp"
#include "model/order_json.hpp"
#include "probe_history.hpp"

namespace tellaro::cli {
namespace {

using namespace std::chrono_literals;
using testing::exit_code_of;
using testing::FakeSession;
using testing::orders_update;
using testing::RecordingConsole;

Order order(std::optional<std::string> instrument, std::optional<std::string> status,
            std::optional<std::string> chain) {
  Order o;
  o.instrument = std::move(instrument);
  o.status = std::move(status);
  o.orderChainId = std::move(chain);
  return o;
}

std::string pretty(const Order& o) {
  std::string text;
  write_order_pretty_json(text, o);
  return text;
}

// The state's two orders are listed one by one, the two queued before the request are only
// counted, and the five that answer it are printed in full. Only those five enter the total.
TEST(ProbeHistory, DumpsEveryUpdateAfterTheRequest) {
  FakeSession fake;
  fake.session.state.orders = {order("AAPL", "WORKING", "c1"),
                               order(std::nullopt, std::nullopt, std::nullopt)};
  fake.sender.send(orders_update("ACC", {order("X", "Y", "Z"), order("X", "Y", "Z")}));
  fake.sender.send(BrokerUpdate(update::Idle{}));
  Order a = order("A", "FILLED", "1"), b = order("B", "NEW", "2"), c = order("C", "NEW", "3");
  fake.answer_with({
      orders_update("ACC", {a, b, c}),
      update::Idle{},
      update::Quote{Quote{"AAPL", 1, 2, 3, std::nullopt, std::nullopt}},
      update::AccountSwitched{"ACC"},
      orders_update("ACC2", {a, b}),
      update::UserSettings{},
  });
  RecordingConsole console;
  EXPECT_EQ(exit_code_of([&] { run_probe_history(fake.session, console, Waits{}); }), -1);

  EXPECT_EQ(console.out_text, "=== ORDERS event: account=ACC count=3 ===\n" + pretty(a) + "\n" +
                                  pretty(b) + "\n" + pretty(c) + "\n" +
                                  "=== ORDERS event: account=ACC2 count=2 ===\n" + pretty(a) +
                                  "\n" + pretty(b) + "\n" + "Total orders received: 5\n");

  // Guards the index into calls on the next lines.
  ASSERT_EQ(fake.broker->calls.size(), 1u);
  std::int64_t from_ms = 0, to_ms = 0;
  ASSERT_EQ(std::sscanf(fake.broker->calls[0].c_str(), "history %ld %ld", &from_ms, &to_ms), 2);
  // The end of the requested range serves as the current time, so the expected start is computed
  // from the same moment and a midnight passing during the test cannot upset it.
  auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(to_ms));
  EXPECT_EQ(from_ms, new_york_midnight(new_york_date(now)));

  std::string expected_err =
      "Orders from WS handshake: 2\n"
      "  [handshake] AAPL WORKING chain=c1\n"
      "  [handshake] ? ? chain=?\n"
      "[pre-POST ws] got 2 orders\n"
      "POST /api/orders/historyToOrders from=" +
      std::to_string(from_ms) + " to=" + std::to_string(to_ms) + " (" + format_new_york(from_ms) +
      " -> ";
  ASSERT_EQ(console.err_text.substr(0, expected_err.size()), expected_err);
  std::string rest = console.err_text.substr(expected_err.size());
  // The end time changes with each run, so only its shape is checked, with three, six, nine or no
  // fraction digits. Four updates other than ORDERS were sent but three lines are expected, so not
  // every one is reported.
  EXPECT_TRUE(std::regex_match(
      rest, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{3}|\\.\\d{6}|\\.\\d{9})? "
                       "[+-]\\d\\d:\\d\\d\\)\n"
                       "POST sent, listening for WS response...\n"
                       "\\[ws\\] other event: Discriminant\\(6\\)\n"
                       "\\[ws\\] other event: Discriminant\\(1\\)\n"
                       "\\[ws\\] other event: Discriminant\\(13\\)\n"
                       "\\[ws\\] disconnected\n")))
      << rest;
  // Checks for midnight and only the first letter of the zone, so the test holds in both winter
  // and summer time.
  EXPECT_NE(format_new_york(from_ms).find(" 00:00:00 E"), std::string::npos);
}

TEST(ProbeHistory, QuietEndings) {
  {
    FakeSession fake;
    fake.answer_with({});  // closes at once
    RecordingConsole console;
    run_probe_history(fake.session, console, Waits{});
    EXPECT_EQ(console.out_text, "No ORDERS events received within 10s after POST.\n");
    // The POST line follows the handshake line directly: with nothing queued beforehand, no count
    // of earlier orders is printed.
    EXPECT_EQ(console.err_text.rfind("Orders from WS handshake: 0\nPOST /api/", 0), 0u);
    EXPECT_EQ(console.err_text.substr(console.err_text.size() - 18), "[ws] disconnected\n");
  }
  {
    FakeSession fake;  // stays open and silent: time-out, no message
    Waits waits;
    // Keeps the silent wait short; the message on standard output is the same fixed text whatever
    // the wait.
    waits.probe_history = 20ms;
    RecordingConsole console;
    run_probe_history(fake.session, console, waits);
    EXPECT_EQ(console.out_text, "No ORDERS events received within 10s after POST.\n");
    // A time-out leaves the listening line last, whereas a closed channel adds the disconnected
    // line.
    EXPECT_EQ(console.err_text.substr(console.err_text.size() - 40),
              "POST sent, listening for WS response...\n");
  }
}

TEST(ProbeHistory, RefusedRequestEndsTheRun) {
  FakeSession fake;
  fake.broker->history_reply = BrokerError::http("down");
  RecordingConsole console;
  EXPECT_EQ(exit_code_of([&] { run_probe_history(fake.session, console, Waits{}); }), 1);
  // The failure is the last line, so the probe did not go on to announce that it was listening.
  EXPECT_EQ(console.err_text.substr(console.err_text.size() - 30),
            "POST failed: HTTP error: down\n");
}

}  // namespace
}  // namespace tellaro::cli
