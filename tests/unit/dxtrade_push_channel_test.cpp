#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "dxtrade/push/channel_connect.hpp"
#include "dxtrade/push/reader.hpp"
#include "dxtrade_fast_timings.hpp"
#include "dxtrade_push_scripts.hpp"
#include "dxtrade_sim.hpp"
#include "time_scale.hpp"

namespace tellaro::dxtrade {
namespace {

using namespace std::chrono_literals;
using sim::WsStep;
using test_support::at_most;

// None of these is about masking: a session without secrets.
const auto kNoSecrets = std::make_shared<const SessionSecrets>("");

WsStep accounts_frame(std::string_view current, std::chrono::milliseconds delay = 0ms) {
  return WsStep::envelopes({sim::envelope("ACCOUNTS", nullptr, sim::accounts_body(current))},
                           delay);
}

class PushChannelTest : public ::testing::Test {
 protected:
  void SetUp() override { sim.start(); }
  sim::DxtradeSim sim;
};

TEST_F(PushChannelTest, ConnectorRequestIsBuiltExactly) {
  sim.set_connector_script({WsStep::close()});
  auto conn = connect_push_channel(sim.base_url(), "a=1; b=2", *kNoSecrets, fast_timings());
  ASSERT_TRUE(conn) << conn.error().display();

  auto requests = sim.requests_to("/client/connector");
  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.target,
            "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
            "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
            "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true"
            "&sessionState=dx-new&guest-mode=false");
  std::vector<std::string> names;
  for (const auto& h : r.headers) names.push_back(h.first);
  EXPECT_EQ(names, (std::vector<std::string>{"Host", "Cookie", "Origin", "Connection", "Upgrade",
                                             "Sec-WebSocket-Version", "Sec-WebSocket-Key"}));
  EXPECT_EQ(r.header("Host"), "127.0.0.1:" + std::to_string(sim.port()));
  EXPECT_EQ(r.header("Cookie"), "a=1; b=2");
  EXPECT_EQ(r.header("Origin"), sim.base_url());
  EXPECT_EQ(r.header("Sec-WebSocket-Key")->size(), 24u);

  // Closed at once: connected, nothing learned.
  EXPECT_TRUE(conn->state.connected);
  EXPECT_EQ(conn->state.connection_status, "Connected");
  EXPECT_TRUE(conn->state.accounts.empty());
  EXPECT_EQ(conn->tracking_id, "");
}

TEST(PushConnectorRequest, SchemesAndHost) {
  struct Case {
    const char* base;
    const char* url_prefix;
    const char* host;
  };
  const Case cases[] = {
      {"https://trade.example:8443/p", "wss://trade.example:8443/p/client/connector?",
       "trade.example:8443"},
      {"http://h.example", "ws://h.example/client/connector?", "h.example"},
      {"HTTPS://trade.example:8443/p", "wss://trade.example:8443/p/client/connector?",
       "trade.example:8443"},
      {"Http://h.example", "ws://h.example/client/connector?", "h.example"},
      {"h.example/x", "h.example/x/client/connector?", "h.example"},
  };
  for (const auto& c : cases) {
    auto r = push_connector_request(c.base, "");
    EXPECT_EQ(r.url.rfind(c.url_prefix, 0), 0u) << r.url;
    EXPECT_EQ(r.headers[0].value, c.host);
    EXPECT_EQ(r.headers[2].value, c.base);
  }
}

TEST(PushConnectorRequest, UnbuildableRequestFailsBeforeConnecting) {
  auto conn = connect_push_channel("http://bad host", "", *kNoSecrets, fast_timings());
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().kind(), ErrorKind::WebSocket);
  EXPECT_EQ(conn.error().text().rfind("Failed to build WS request: ", 0), 0u)
      << conn.error().text();

  auto refused = connect_push_channel("http://127.0.0.1:1", "", *kNoSecrets, fast_timings());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), ErrorKind::WebSocket);
}

TEST_F(PushChannelTest, UpgradeWithoutAnswerFailsAtTheConnectLimit) {
  sim::Reply never;
  never.delay = 20s;
  sim.route("GET", "/client/connector", never);
  Timings timings = fast_timings();
  timings.push_connect_limit = 300ms;
  const auto start = std::chrono::steady_clock::now();
  auto conn = connect_push_channel(sim.base_url(), "", *kNoSecrets, timings);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(conn);
  EXPECT_EQ(conn.error().display(),
            "WebSocket error: handshake failed: timed out waiting for the server's reply");
  EXPECT_LT(took, at_most(300ms, 2s));
}

TEST_F(PushChannelTest, InitialReadTakesTrackingIdsAndEndsAfterAccountsWindow) {
  // Before ACCOUNTS a later tracking id wins; inside the accounts window it is ignored, and a
  // frame after the window is never read.
  sim.set_connector_script({
      WsStep::text("36|11111111-1111-1111-1111-111111111111|0|X|"),
      WsStep::text("36|22222222-2222-2222-2222-222222222222|0|X|"),
      accounts_frame("SIM-1001", 50ms),
      WsStep::text("36|33333333-3333-3333-3333-333333333333|0|X|", 50ms),
      WsStep::envelopes({sim::envelope("POSITIONS", "SIM-1001", sim::positions_body("SIM-1001"))},
                        50ms),
      accounts_frame("SIM-1002", 5000ms),  // far past the window, however late it is read
  });
  auto conn = connect_push_channel(sim.base_url(), "", *kNoSecrets, fast_timings());
  ASSERT_TRUE(conn) << conn.error().display();
  EXPECT_EQ(conn->tracking_id, "22222222-2222-2222-2222-222222222222");
  EXPECT_EQ(current_account_id(conn->state), "SIM-1001");
  EXPECT_FALSE(conn->state.positions.empty());
  EXPECT_TRUE(conn->state.connected);
}

// The failure of a connect whose initial read lost a message, up to its cause.
const std::string kInitialLoss =
    "WebSocket error: the account state is incomplete: the push channel's initial read was cut "
    "short: ";

TEST_F(PushChannelTest, FrameStillArrivingWhenAWindowEndsIsReadUpToTheCap) {
  // Slow: 400 positions (past 64 KiB) in fifty pieces 40 ms apart, two seconds in all, well past
  // the window and the read limit, yet never silent for long; read whole. Trickled: a byte
  // every 20 ms, seconds in all; given up at the cap past the window, which fails the connect;
  // the cut comes one cap after the window's end, not after the read's start.
  const auto accounts = sim::envelope("ACCOUNTS", nullptr, sim::accounts_body("SIM-1001"));
  const auto many =
      sim::envelope("POSITIONS", "SIM-1001", sim::many_positions_body("SIM-1001", 400));
  const auto five = sim::envelope("POSITIONS", "SIM-1001", sim::many_positions_body("SIM-1001", 5));
  const auto few = sim::envelope("POSITIONS", "SIM-1001", sim::positions_body("SIM-1001"));
  auto slow = [](const std::string& frame) {
    return sim::trickled_text(frame, 40ms, frame.size() / 50 + 1);
  };
  auto after_accounts = [&](std::vector<WsStep> steps) {
    steps.insert(steps.begin(), accounts_frame("SIM-1001"));
    return steps;
  };
  // The few positions in pieces 100 ms apart, done some 5.5 s past the window, within its cap;
  // their last piece begins a trickled frame, whose cap still counts from the window's end, a
  // few seconds before a cap counted from that frame's start would end.
  const std::string few_text = sim::push_frame({few});
  const std::vector<WsStep> trickler_begins_late =
      sim::run_on(sim::trickled_text(few_text, 100ms, few_text.size() / 60 + 1),
                  sim::trickled_text(sim::push_frame({many}), 20ms), 2);
  // Two seconds in, far past the initial window and far within its cap, one piece brings a
  // tracking frame, ACCOUNTS and the start of a trickled frame: found arriving at the initial
  // window's end, it keeps that window's cap while the accounts window that ACCOUNTS opens runs
  // on, seconds longer.
  std::vector<WsStep> trickler = sim::trickled_text(sim::push_frame({many}), 20ms);
  std::vector<WsStep> moved_window{WsStep::raw(
      sim::frame_bytes("36|11111111-1111-1111-1111-111111111111|0|X|") +
          sim::frame_bytes(sim::push_frame({accounts})) + trickler[0].payload + trickler[1].payload,
      0, 2000ms)};
  moved_window.insert(moved_window.end(), trickler.begin() + 2, trickler.end());
  const std::string cut = kInitialLoss + "frame still arriving 300 ms past the window";
  struct Case {
    std::string name;
    std::vector<WsStep> script;
    std::chrono::milliseconds cap;
    std::size_t positions;
    std::string error;                   // empty: connects, with the accounts
    std::chrono::milliseconds at_least;  // how long the connect takes
    std::chrono::milliseconds room;      // past at_least, in a plain build
    std::chrono::milliseconds accounts_window = 200ms;
    // Far above the pieces' pace, and long enough for a busy simulator's first frame: a read that
    // times out before ACCOUNTS ends the initial read.
    std::chrono::milliseconds read_limit = 2s;
  };
  const Case cases[] = {
      {"slow, initial window", slow(sim::push_frame({accounts, many})), 30s, 400, "", 0ms, 10s},
      {"slow, accounts window", after_accounts(slow(sim::push_frame({many}))), 30s, 400, "", 0ms,
       10s},
      {"trickled, initial window", sim::trickled_text(sim::push_frame({accounts}), 20ms), 300ms, 0,
       cut, 500ms, 500ms},
      {"trickled, accounts window",
       after_accounts(sim::trickled_text(sim::push_frame({few}), 20ms)), 300ms, 0, cut, 500ms,
       500ms},
      {"fragments without end, accounts window", after_accounts(sim::endless_fragments(200)), 300ms,
       0, cut, 500ms, 500ms},
      // Past the window one piece brings the last byte of the few positions and half the five.
      {"one frame ends as the next begins",
       after_accounts(
           sim::ends_as_next_begins(sim::push_frame({few}), sim::push_frame({five}), 400ms)),
       30s, 5, "", 0ms, 10s},
      {"trickled frame begins as a slow one ends", after_accounts(trickler_begins_late), 8000ms, 3,
       kInitialLoss + "frame still arriving 8000 ms past the window", 8200ms, 1250ms},
      {"found arriving at the initial window, through the accounts window", moved_window, 5000ms, 0,
       kInitialLoss + "frame still arriving 5000 ms past the window", 5150ms, 1000ms, 10s, 10s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DxtradeSim s;
    s.start();
    s.set_connector_script(c.script);
    Timings timings = fast_timings();
    timings.push_read_limit = c.read_limit;
    timings.initial_window = 200ms;
    timings.accounts_window = c.accounts_window;
    timings.in_flight_cap = c.cap;
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    auto conn = connect_push_channel(s.base_url(), "", *kNoSecrets, timings);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");  // the failure itself is the one word on a loss
    if (c.error.empty()) {
      ASSERT_TRUE(conn) << conn.error().display();
      EXPECT_FALSE(conn->state.accounts.empty());
      EXPECT_EQ(conn->state.positions.size(), c.positions);
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().display(), c.error);
    }
    EXPECT_GE(took, c.at_least);
    EXPECT_LE(took, at_most(c.at_least, c.room));
  }
}

TEST_F(PushChannelTest, InitialReadThatLosesAMessageFailsTheConnectAtOnce) {
  // After ACCOUNTS the accounts window runs 5 s: a loss ends the connect without waiting it out,
  // however slow the build; a Close between messages loses nothing and ends it too; silence
  // waits the window out.
  const std::string positions =
      sim::push_frame({sim::envelope("POSITIONS", "SIM-1001", sim::positions_body("SIM-1001"))});
  const std::vector<WsStep> half_frame{WsStep::raw(sim::frame_bytes(positions).substr(0, 40))};
  struct Case {
    std::string name;
    std::vector<WsStep> after_accounts;
    std::string error;  // how the failure starts past kInitialLoss; none: connects
    bool positions = false;
    std::chrono::milliseconds at_least = 0ms;
  };
  const Case cases[] = {
      {"frame past the size limit",
       {WsStep::text(std::string(70000, ' '))},
       "message is larger than 65536 bytes"},
      {"protocol error",
       {WsStep::raw("\x81\x02\xc3\x28")},
       "protocol error: text message is not valid UTF-8"},
      {"reset", {WsStep::reset()}, "I/O error: "},
      {"reset halfway through a frame", sim::then(half_frame, WsStep::reset()), "I/O error: "},
      {"end halfway through a frame", sim::then(half_frame, WsStep::end()),
       "I/O error: connection closed without a closing handshake"},
      {"end between frames",
       {WsStep::end()},
       "I/O error: connection closed without a closing handshake"},
      {"Close between fragments", sim::then(sim::fragmented_text(positions, 4, 2), WsStep::close()),
       "connection closed inside a fragmented message"},
      {"Close after an empty first fragment",
       {WsStep::raw(std::string("\x01\x00", 2)), WsStep::close()},
       "connection closed inside a fragmented message"},
      // A stall is a loss once the window has passed.
      {"frame stalled",
       {WsStep::raw(std::string("\x81\x7e\x01\x00", 4), 10)},
       "no data for 2000 ms inside a frame",
       false,
       5s},
      {"server's Close", {WsStep::close()}, ""},
      {"a whole message in fragments, then a Close",
       sim::then(sim::fragmented_text(positions, 4), WsStep::close()), "", true},
      {"a message that cannot be decoded", {WsStep::text("5|{\"x\":|")}, "", false, 5s},
      {"silence", {WsStep::pause(0ms)}, "", false, 5s},
  };
  net::WsOptions options;
  options.max_message_size = 65536;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WsStep> script{accounts_frame("SIM-1001")};
    script.insert(script.end(), c.after_accounts.begin(), c.after_accounts.end());
    sim.set_connector_script(script);
    Timings timings = fast_timings();
    timings.initial_window = 200ms;
    timings.accounts_window = 5s;
    timings.push_read_limit = 2s;  // a busy simulator's first frame still comes within it
    timings.in_flight_cap = 3s;    // a stall is found a read limit past the window, within it
    ::testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    auto conn = connect_push_channel(sim.base_url(), "", *kNoSecrets, timings, options);
    const auto took = std::chrono::steady_clock::now() - start;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    if (c.error.empty()) {
      ASSERT_TRUE(conn) << conn.error().display();
      EXPECT_FALSE(conn->state.accounts.empty());
      EXPECT_EQ(conn->state.positions.empty(), !c.positions);
    } else {
      ASSERT_FALSE(conn);
      EXPECT_EQ(conn.error().display().rfind(kInitialLoss + c.error, 0), 0u)
          << conn.error().display();
    }
    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, at_most(c.at_least, 1000ms));
  }
}

TEST_F(PushChannelTest, ReaderSendsNoIdleWhileAFrameFlows) {
  sim.set_connector_script({});
  auto conn = connect_push_channel(sim.base_url(), "", *kNoSecrets, fast_timings());
  ASSERT_TRUE(conn);
  (void)conn->socket.set_read_timeout(600ms);
  auto [tx, rx] = make_update_channel();
  std::thread reader(run_push_reader,
                     PushReaderContext{std::move(conn->socket), std::move(tx), sim.base_url(), "",
                                       "", std::make_shared<SharedCookieJar>(), kNoSecrets});
  // The orders take over a second, a byte every 30 ms: an Idle follows silence, not the time a
  // frame takes.
  std::vector<WsStep> script = {
      WsStep::envelopes({sim::envelope("POSITIONS", "SIM-1001", sim::positions_body("SIM-1001"))})};
  for (const WsStep& step :
       sim::trickled_text(R"({"type":"ORDERS","accountId":"A","body":[]})", 30ms)) {
    script.push_back(step);
  }
  sim.push(script);
  bool positions = false;
  int idles_between = 0;
  for (;;) {
    auto r = rx.receive_for(30s);
    ASSERT_EQ(r.status, RecvStatus::Ok);
    if (std::holds_alternative<update::Positions>(*r.update)) positions = true;
    if (std::holds_alternative<update::Idle>(*r.update) && positions) ++idles_between;
    if (std::holds_alternative<update::Orders>(*r.update)) break;
  }
  EXPECT_TRUE(positions);
  EXPECT_EQ(idles_between, 0);
  ::testing::internal::CaptureStderr();
  sim.push({WsStep::close()});
  reader.join();
  (void)::testing::internal::GetCapturedStderr();
}

TEST_F(PushChannelTest, ReaderTellsTheChannelWhatIsStillArriving) {
  // A frame trickling in when the mark is taken is waited for and counted; one that stops
  // halfway is said to have stalled once no byte came for the frame silence.
  sim.set_connector_script({});
  auto conn = connect_push_channel(sim.base_url(), "", *kNoSecrets, fast_timings());
  ASSERT_TRUE(conn);
  (void)conn->socket.set_read_timeout(100ms);
  auto [tx, rx] = make_update_channel();
  PushReaderContext context{std::move(conn->socket), std::move(tx), sim.base_url(), "", "",
                            std::make_shared<SharedCookieJar>(), kNoSecrets};
  const auto context_silence = 400ms;
  context.frame_silence = context_silence;
  std::thread reader(run_push_reader, std::move(context));
  auto arriving_after = [&rx = rx](std::uint64_t before) {
    for (int i = 0; i < 500 && rx.arrival_mark() == before; ++i) std::this_thread::sleep_for(10ms);
    return rx.arrival_mark();
  };

  // The reader's first word (the handshake's bytes) comes from its own thread.
  const std::uint64_t start = arriving_after(0);
  ASSERT_GT(start, 0u);
  sim.push(sim::trickled_text(R"({"type":"ORDERS","accountId":"A","body":[]})", 20ms));
  const std::uint64_t mark = arriving_after(start);
  ASSERT_GT(mark, start);
  std::vector<RecvStatus> ends;
  Received got;
  do {
    got = rx.receive_arrived(mark, std::chrono::steady_clock::now() + 10s);
    if (got.status == RecvStatus::Ok && std::holds_alternative<update::Orders>(*got.update)) {
      ends.push_back(RecvStatus::Ok);
    }
  } while (got.status == RecvStatus::Ok);
  ends.push_back(got.status);
  EXPECT_EQ(ends, (std::vector<RecvStatus>{RecvStatus::Ok, RecvStatus::Arrived}));

  // Long after the reader started: the silence counts from the frame's last byte, which came
  // after `sent`.
  const std::uint64_t before_cut = rx.arrival_mark();
  const auto sent = std::chrono::steady_clock::now();
  sim.push({WsStep::raw(sim::frame_bytes(R"({"type":"ORDERS","body":[]})").substr(0, 12))});
  const std::uint64_t cut_mark = arriving_after(before_cut);
  do {
    got = rx.receive_arrived(cut_mark, std::chrono::steady_clock::now() + 10s);
  } while (got.status == RecvStatus::Ok);
  EXPECT_GE(std::chrono::steady_clock::now() - sent, context_silence);
  EXPECT_EQ(got.status, RecvStatus::Stalled);
  EXPECT_EQ(got.lost, "no data for 400 ms inside a frame");

  ::testing::internal::CaptureStderr();
  sim.push({WsStep::reset()});
  reader.join();
  (void)::testing::internal::GetCapturedStderr();
}

TEST_F(PushChannelTest, ReaderTurnsFramesIntoUpdatesAndEndsOnClose) {
  sim.set_connector_script({});
  auto conn = connect_push_channel(sim.base_url(), "", *kNoSecrets, fast_timings());
  ASSERT_TRUE(conn);
  (void)conn->socket.set_read_timeout(100ms);
  auto [tx, rx] = make_update_channel();
  auto jar = std::make_shared<SharedCookieJar>();
  std::thread reader(run_push_reader, PushReaderContext{std::move(conn->socket), std::move(tx),
                                                        sim.base_url(), "", "", jar, kNoSecrets});

  sim.push(
      {WsStep::envelopes({sim::envelope("ORDERS", "SIM-1001", sim::working_orders_body("SIM-1001")),
                          sim::envelope("POSITIONS", "SIM-1001", sim::positions_body("SIM-1001"))},
                         200ms),
       WsStep::ping("P")});
  std::vector<std::size_t> kinds;
  while (kinds.size() < 2 || kinds.back() == BrokerUpdate(update::Idle{}).index()) {
    auto r = rx.receive_for(5s);
    ASSERT_EQ(r.status, RecvStatus::Ok);
    if (!std::holds_alternative<update::Idle>(*r.update)) kinds.push_back(r.update->index());
    if (kinds.size() == 2) break;
  }
  EXPECT_EQ(kinds, (std::vector<std::size_t>{BrokerUpdate(update::Orders{}).index(),
                                             BrokerUpdate(update::Positions{}).index()}));
  auto pong = sim.wait_for_client_frame(sim::ClientFrame::Kind::pong, 5s);
  ASSERT_TRUE(pong);
  EXPECT_EQ(pong->payload, "P");

  ::testing::internal::CaptureStderr();
  sim.push({WsStep::close()});
  RecvStatus last;
  do {
    last = rx.receive_for(5s).status;
  } while (last == RecvStatus::Ok);
  reader.join();
  EXPECT_EQ(last, RecvStatus::Disconnected);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[ws] Server sent Close frame \u2014 stream ending\n");
}

TEST_F(PushChannelTest, ReaderReportsResetAndStopsWhenNobodyListens) {
  for (bool reset : {true, false}) {
    sim::DxtradeSim s;
    s.start();
    s.set_connector_script({});
    auto conn = connect_push_channel(s.base_url(), "", *kNoSecrets, fast_timings());
    ASSERT_TRUE(conn);
    (void)conn->socket.set_read_timeout(100ms);
    auto [tx, rx] = make_update_channel();
    ::testing::internal::CaptureStderr();
    std::thread reader(run_push_reader,
                       PushReaderContext{std::move(conn->socket), std::move(tx), s.base_url(), "",
                                         "", std::make_shared<SharedCookieJar>(), kNoSecrets});
    // A silent server gives Idle updates.
    auto idle = rx.receive_for(5s);
    ASSERT_EQ(idle.status, RecvStatus::Ok);
    EXPECT_TRUE(std::holds_alternative<update::Idle>(*idle.update));
    if (reset) {
      s.push({WsStep::reset()});
    } else {
      rx.release();
    }
    reader.join();
    std::string err = ::testing::internal::GetCapturedStderr();
    if (reset) {
      EXPECT_EQ(err.rfind("[ws] Stream error (closing): ", 0), 0u) << err;
    } else {
      EXPECT_EQ(err, "");
      auto close = s.wait_for_client_frame(sim::ClientFrame::Kind::close, 5s);
      ASSERT_TRUE(close);
      EXPECT_FALSE(close->close_code);
    }
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
