#include <gtest/gtest.h>

#include <algorithm>

#include "dxtrade/connect.hpp"
#include "dxtrade_fast_timings.hpp"
#include "dxtrade_push_scripts.hpp"
#include "dxtrade_sim.hpp"
#include "time_scale.hpp"

namespace tellaro::dxtrade {
namespace {

using namespace std::chrono_literals;
using sim::WsStep;

config::Config config_for(const sim::DxtradeSim& s) {
  config::Config c;
  c.broker.base_url = s.base_url() + "//";
  c.broker.runtime_username = "trader";
  c.broker.runtime_password = "not-logged";
  return c;
}

std::vector<std::string> lines_of(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < err.size()) {
    std::size_t end = err.find('\n', pos);
    lines.push_back(err.substr(pos, end - pos));
    pos = end == std::string::npos ? err.size() : end + 1;
  }
  return lines;
}

// The "[connect]" lines up to their colons, without the timestamped cookie line.
std::vector<std::string> connect_lines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(err)) {
    if (line.rfind("[connect]", 0) == 0) lines.push_back(line.substr(0, line.find(':')));
  }
  return lines;
}

// The lines that say a read was cut short.
std::vector<std::string> cut_lines(const std::string& err) {
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(err)) {
    if (line.find(" cut short: ") != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(DxtradeConnect, SameAccountSwitchesAndDrainsWithoutASecondChannel) {
  sim::DxtradeSim s;
  s.start();
  ::testing::internal::CaptureStderr();
  auto session = dxtrade_connect(config_for(s), fast_timings());
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();

  EXPECT_EQ(current_account_id(session->state), "SIM-1001");
  EXPECT_FALSE(session->state.short_locate_destinations.empty());
  EXPECT_EQ(session->broker->broker_name(), "dxtrade");
  EXPECT_EQ(s.connector_count(), 1u);
  EXPECT_EQ(s.requests_to("/api/accounts/switch").size(), 1u);
  EXPECT_EQ(connect_lines(err),
            (std::vector<std::string>{
                "[connect] Account switch", "[connect] Pre-drain short locate",
                "[connect] Post-drain short locate", "[connect] Final short locate"}));
  EXPECT_NE(err.find("[connect] Account switch: target=SIM-1001, current=Some(\"SIM-1001\"), "
                     "needs_new_ws=false\n"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("] [connect] Final cookie keys: ["), std::string::npos) << err;
  EXPECT_EQ(err.find("not-logged"), std::string::npos);
  EXPECT_EQ(err.find("sim-login-session"), std::string::npos);

  // The starter hands the socket to a reader thread that streams updates.
  auto stream = session->start_stream();
  ASSERT_TRUE(stream);
  s.push({WsStep::envelopes(
      {sim::envelope("ORDERS", "SIM-1001", sim::working_orders_body("SIM-1001"))})});
  bool got_orders = false;
  for (int i = 0; i < 50 && !got_orders; ++i) {
    auto r = stream->receiver.receive_for(2s);
    ASSERT_EQ(r.status, RecvStatus::Ok);
    got_orders = std::holds_alternative<update::Orders>(*r.update);
  }
  EXPECT_TRUE(got_orders);
  EXPECT_FALSE(session->start_stream());
}

// A connect whose account switch is answered with these push steps, on a push channel that
// runs `connector` (none: the built-in frames).
struct Drained {
  Result<BrokerSession> session;
  std::string err;
  std::chrono::steady_clock::duration took;
};
// `kept`: a simulator to use, to look at afterwards.
Drained connect_with_switch_push(std::vector<WsStep> push, const Timings& timings,
                                 std::optional<std::vector<WsStep>> connector = std::nullopt,
                                 sim::DxtradeSim* kept = nullptr) {
  sim::DxtradeSim own;
  sim::DxtradeSim& s = kept ? *kept : own;
  s.start();
  if (connector) s.set_connector_script(std::move(*connector));
  sim::Reply switched = sim::Reply::json(nlohmann::ordered_json::object());
  switched.push = std::move(push);
  s.route("POST", "/api/accounts/switch", switched);
  ::testing::internal::CaptureStderr();
  const auto start = std::chrono::steady_clock::now();
  auto session = dxtrade_connect(config_for(s), timings);
  const auto took = std::chrono::steady_clock::now() - start;
  return {std::move(session), ::testing::internal::GetCapturedStderr(), took};
}

// The built-in first frames, then `rest`.
std::vector<WsStep> after_first_frames(const std::vector<WsStep>& rest) {
  std::vector<WsStep> steps{WsStep::tracking()};
  for (const auto& frame : sim::initial_frames("SIM-1001")) {
    steps.push_back(WsStep::envelopes(frame));
  }
  steps.insert(steps.end(), rest.begin(), rest.end());
  return steps;
}

TEST(DxtradeConnect, SlowFrameAfterTheSwitchIsShownInFull) {
  // 400 positions (past 64 KiB) in fifty pieces 40 ms apart: two seconds, well past the drain
  // window and its read limit, yet never silent for long.
  const std::string frame = sim::push_frame(
      {sim::envelope("POSITIONS", "SIM-1001", sim::many_positions_body("SIM-1001", 400))});
  Timings timings = fast_timings();
  timings.drain_read_limit = 500ms;
  timings.in_flight_cap = 30s;
  auto [session, err, took] =
      connect_with_switch_push(sim::trickled_text(frame, 40ms, frame.size() / 50 + 1), timings);
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(session->state.positions.size(), 400u);
  EXPECT_EQ(cut_lines(err), std::vector<std::string>{}) << err;
}

const std::string kLoss = "WebSocket error: the account state is incomplete: the push channel's ";

TEST(DxtradeConnect, AReadThatLosesAMessageFailsTheConnectAtOnce) {
  // A frame that never ends is cut at the cap past the window it was first found arriving at,
  // and the connect fails there: after a cut in the initial read nothing is switched or
  // drained; a cut in the drain ends it at once, long before its window would. The read limits
  // are far above the pieces' pace, so only a stall meant as one is taken for one.
  Timings timings = fast_timings();
  timings.push_read_limit = 2s;
  timings.initial_window = 300ms;
  timings.accounts_window = 300ms;
  timings.drain_read_limit = 2s;
  timings.in_flight_cap = 2s;
  timings.drain_window = 6s;
  const auto positions = [](std::size_t n) {
    return sim::push_frame(
        {sim::envelope("POSITIONS", "SIM-1001", sim::many_positions_body("SIM-1001", n))});
  };
  const std::vector<WsStep> trickler = sim::trickled_text(positions(400), 20ms, 16);
  // ACCOUNTS in 20 pieces 50 ms apart: still arriving when the first window ends, done within
  // its cap; the trickler after it is first found arriving when the accounts window ends.
  const std::string accounts = sim::push_frame(sim::initial_frames("SIM-1001")[0]);
  std::vector<WsStep> slow_accounts = sim::trickled_text(accounts, 50ms, accounts.size() / 20 + 1);
  slow_accounts.insert(slow_accounts.begin(), WsStep::tracking());
  slow_accounts.insert(slow_accounts.end(), trickler.begin(), trickler.end());
  // A frame stalled past the accounts window and the read limit, then trickling on.
  std::vector<WsStep> stalled = trickler;
  stalled[1].delay = 4s;
  const std::string half = sim::frame_bytes(positions(3)).substr(0, 60);
  const std::string initial_cut =
      kLoss + "initial read was cut short: frame still arriving 2000 ms past the window";
  const std::string drain = kLoss + "drain after the account switch was cut short: ";
  struct Case {
    std::string name;
    std::vector<WsStep> connector;  // before the switch
    std::vector<WsStep> push;       // after the switch
    std::string error;              // what the failure starts with; empty: connects
    std::chrono::milliseconds at_least;
  };
  const Case cases[] = {
      {"trickled after ACCOUNTS", after_first_frames(trickler), {}, initial_cut, 2300ms},
      {"fragments without end after ACCOUNTS",
       after_first_frames(sim::endless_fragments(500)),
       {},
       initial_cut,
       2300ms},
      {"slow ACCOUNTS, then a trickler", slow_accounts, {}, initial_cut, 3300ms},
      {"stalled past the window, then trickled",
       after_first_frames(stalled),
       {},
       kLoss + "initial read was cut short: no data for 2000 ms inside a frame",
       2000ms},
      {"reset after the first frames",
       after_first_frames({WsStep::reset(100ms)}),
       {},
       kLoss + "initial read was cut short: I/O error: ",
       100ms},
      {"read whole past the window, then a trickler after the switch",
       after_first_frames(sim::ends_as_next_begins(positions(2), positions(5), 400ms)), trickler,
       drain + "frame still arriving 2000 ms past the window", 8500ms},
      {"drain: protocol error",
       {},
       {WsStep::raw("\x81\x02\xc3\x28")},
       drain + "protocol error: text message is not valid UTF-8",
       0ms},
      {"drain: reset", {}, {WsStep::reset()}, drain + "I/O error: ", 0ms},
      {"drain: reset halfway through a frame",
       {},
       {WsStep::raw(half), WsStep::reset(50ms)},
       drain + "I/O error: ",
       0ms},
      {"drain: end halfway through a frame",
       {},
       {WsStep::raw(half), WsStep::end(50ms)},
       drain + "I/O error: connection closed without a closing handshake",
       0ms},
      {"drain: Close between fragments",
       {},
       sim::then(sim::fragmented_text(positions(3), 4, 2), WsStep::close()),
       drain + "connection closed inside a fragmented message",
       0ms},
      {"drain: frame stalled",
       {},
       {WsStep::raw(std::string("\x81\x7e\x01\x00", 4), 10)},
       drain + "no data for 2000 ms inside a frame",
       6000ms},
      {"drain: server's Close", {}, {WsStep::close()}, "", 0ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto connector =
        c.connector.empty() ? std::nullopt : std::optional<std::vector<WsStep>>(c.connector);
    const bool cut_before_switch = c.error.rfind(kLoss + "initial", 0) == 0;
    sim::DxtradeSim s;
    auto [session, err, took] = connect_with_switch_push(c.push, timings, connector, &s);
    EXPECT_EQ(cut_lines(err), std::vector<std::string>{}) << err;
    if (c.error.empty()) {
      ASSERT_TRUE(session) << session.error().display();
      EXPECT_EQ(current_account_id(session->state), "SIM-1001");
    } else {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error().display().rfind(c.error, 0), 0u) << session.error().display();
    }
    EXPECT_EQ(s.requests_to("/api/accounts/switch").size(), cut_before_switch ? 0u : 1u);
    EXPECT_GE(took, c.at_least);
    // The room covers the connect's own work as well, which every row does before its end.
    EXPECT_LT(took, test_support::at_most(c.at_least, 1250ms));
  }
}

TEST(DxtradeConnect, CloseInTheFirstWindowLosesNothing) {
  // The initial read reads the Close; the drain after the switch finds the channel closed.
  auto [session, err, took] =
      connect_with_switch_push({}, fast_timings(), after_first_frames({WsStep::close()}));
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(current_account_id(session->state), "SIM-1001");
  EXPECT_EQ(err.find("[ws]"), std::string::npos) << err;
}

TEST(DxtradeConnect, OtherTargetOpensASecondChannelAndCarriesLocatesOver) {
  sim::DxtradeSim s;
  s.start();
  // The second channel sends accounts only: the saved short-locate lists fill its empty lists,
  // the requests only with the target's own and those the platform named no account for.
  std::vector<WsStep> first{WsStep::tracking()};
  for (const auto& frame : sim::initial_frames("SIM-1001"))
    first.push_back(WsStep::envelopes(frame));
  using Json = nlohmann::ordered_json;
  first.push_back(WsStep::envelopes(
      {// The request's own account before the message's.
       sim::envelope("SHORT_LOCATE_ORDER", "SIM-1001",
                     Json::array({Json{{"orderId", 7101}, {"accountId", "SIM-1002"}},
                                  Json{{"orderId", 7102}, {"symbol", "AMC"}}})),
       sim::envelope("SHORT_LOCATE_UPDATE", "SIM-1001",
                     Json{{"id", "L-9"}, {"accountId", "SIM-1002"}, {"symbol", "GME"}}),
       sim::envelope("SHORT_LOCATE_UPDATE", nullptr, Json{{"id", "L-10"}, {"symbol", "AMC"}}),
       // The initial read's 7001 is SIM-1001's: an update naming no account does not change it.
       sim::envelope("SHORT_LOCATE_STATUS", nullptr, Json{{"id", "7001"}, {"status", "FILLED"}}),
       // Later updates in the then current account's messages, the requests naming none
       // themselves: the accounts the requests named stand.
       sim::envelope("SHORT_LOCATE_QUOTE", "SIM-1001", Json{{"id", "L-9"}, {"status", "QUOTED"}}),
       sim::envelope("SHORT_LOCATE_ORDER", "SIM-1001",
                     Json::array({Json{{"orderId", 7101}, {"state", "LOCATE_OFFER_RECEIVED"}}})),
       // A request that names no account itself is that of the latest message carrying it.
       sim::envelope("SHORT_LOCATE_UPDATE", "SIM-1001", Json{{"id", "L-11"}, {"symbol", "XYZ"}}),
       sim::envelope("SHORT_LOCATE_QUOTE", "SIM-1002", Json{{"id", "L-11"}, {"status", "QUOTED"}}),
       // Messages that could not be read travel as the lists do: the old account's stays.
       sim::envelope("SHORT_LOCATE_ORDER", "SIM-1001", Json::array({Json{{"orderId", "x1"}}})),
       sim::envelope("SHORT_LOCATE_ORDER", nullptr, Json::array({Json{{"orderId", "x2"}}})),
       sim::envelope("SHORT_LOCATE_DESTINATIONS", nullptr, Json{{"destinationCodes", 5}})}));
  s.set_connector_scripts(
      {first,
       {WsStep::tracking(),
        WsStep::envelopes({sim::envelope("ACCOUNTS", nullptr, sim::accounts_body("SIM-1002"))})}});
  auto c = config_for(s);
  c.account.id = "SIM-1002";
  ::testing::internal::CaptureStderr();
  auto session = dxtrade_connect(c, fast_timings());
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  EXPECT_EQ(s.connector_count(), 2u);
  EXPECT_EQ(current_account_id(session->state), "SIM-1002");
  EXPECT_EQ(connect_lines(err), (std::vector<std::string>{
                                    "[connect] Account switch", "[connect] Pre-drain short locate",
                                    "[connect] Post-drain short locate",
                                    "[connect] Saved 2 destinations and 6 locates before new WS",
                                    "[connect] New WS handshake", "[connect] Final short locate"}))
      << err;
  EXPECT_EQ(session->state.short_locate_destinations.size(), 2u);
  std::vector<std::string> ids;
  for (const auto& request : session->state.short_locate_requests) ids.push_back(request.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"7101", "L-9", "L-10", "L-11"}));
  EXPECT_EQ(session->state.unreadable,
            (std::vector<update::Unreadable>{
                {"SHORT_LOCATE_DESTINATIONS", update::Data::LocateDestinations, "",
                 "destinationCodes: invalid type: integer `5`, expected a sequence"},
                {"SHORT_LOCATE_ORDER", update::Data::LocateRequests, "",
                 "locate order 1: orderId: invalid type: string \"x2\", expected i64"}}));
}

TEST(DxtradeConnect, TheAccountAskedForIsTheAccountShownOrTheConnectFails) {
  // The built-in platform: SIM-1001 current, SIM-1002 the login's other account; its switch
  // makes the target current for the next channel.
  const sim::Reply refused =
      sim::Reply::json({{"errorCode", "FORBIDDEN"}, {"message", "not allowed"}}, 403);
  sim::Reply moves_away = sim::Reply::json(nlohmann::ordered_json::object());
  moves_away.push = {
      WsStep::envelopes({sim::envelope("ACCOUNTS", "SIM-1002", sim::accounts_body("SIM-1002"))})};
  const sim::Reply plain = sim::Reply::json(nlohmann::ordered_json::object());
  // One channel's frames: the tracking frame, then ACCOUNTS with `body` unless it is null.
  auto channel = [](const nlohmann::ordered_json& body) {
    std::vector<WsStep> steps{WsStep::tracking()};
    if (!body.is_null())
      steps.push_back(WsStep::envelopes({sim::envelope("ACCOUNTS", nullptr, body)}));
    return steps;
  };
  auto odd_list = sim::accounts_body("SIM-1001");
  odd_list["availableAccounts"].push_back(sim::account_record("SIM\x1b[2J"));
  // SIM-1003 is current, but the list names only SIM-1001.
  nlohmann::ordered_json current_unlisted = sim::accounts_body("SIM-1003");
  current_unlisted["availableAccounts"].erase(1);
  nlohmann::ordered_json no_current = sim::accounts_body("SIM-1001");
  no_current.erase("currentAccount");
  const nlohmann::ordered_json empty_list = {
      {"availableAccounts", nlohmann::ordered_json::array()}};
  struct Case {
    std::string name;
    std::optional<std::string> id;
    std::optional<sim::Reply> switch_reply;      // none: the built-in switch
    std::vector<std::vector<WsStep>> connector;  // per channel; none: the built-in frames
    std::string error;                           // empty: connects with `shown` current
    std::string shown;
    std::size_t switches;
    std::size_t channels;
    bool allow_live = false;
  };
  const Case cases[] = {
      {"no id: the current account", std::nullopt, {}, {}, "", "SIM-1001", 1, 1},
      {"the current account", "SIM-1001", {}, {}, "", "SIM-1001", 1, 1},
      {"another account of the login", "SIM-1002", {}, {}, "", "SIM-1002", 1, 2},
      {"refused switch to the current account", "SIM-1001", refused, {}, "", "SIM-1001", 1, 1},
      {"not one of the login's accounts",
       "ACC9",
       {},
       {},
       "config error: Account ACC9 is not one of this login's accounts (SIM-1001, SIM-1002)",
       "",
       0,
       1},
      {"ids compare exactly",
       "sim-1002",
       {},
       {},
       "config error: Account sim-1002 is not one of this login's accounts (SIM-1001, SIM-1002)",
       "",
       0,
       1},
      {"the server's ids escaped",
       "X",
       {},
       {channel(odd_list)},
       "config error: Account X is not one of this login's accounts (SIM-1001, SIM-1002, "
       "SIM\\x1b[2J)",
       "",
       0,
       1},
      {"refused switch to another account",
       "SIM-1002",
       refused,
       {},
       "config error: Account switch to SIM-1002 did not take: the current account is SIM-1001",
       "",
       1,
       2},
      {"the drain moves off the current account",
       "SIM-1001",
       moves_away,
       {},
       "config error: Account switch to SIM-1001 did not take: the current account is SIM-1002",
       "",
       1,
       1},
      {"the current account the list lacks",
       "SIM-1003",
       plain,
       {channel(current_unlisted)},
       "",
       "SIM-1003",
       1,
       1},
      {"no current account after the switch",
       "SIM-1001",
       plain,
       {channel(no_current)},
       "config error: Account switch to SIM-1001 did not take: the current account is none",
       "",
       1,
       2,
       true},
      {"an empty list that came",
       "ACC1",
       {},
       {channel(empty_list)},
       "config error: Account ACC1 is not one of this login's accounts (none)",
       "",
       0,
       1},
      {"no list on the new channel",
       "SIM-1002",
       plain,
       {channel(sim::accounts_body("SIM-1001")), channel(nullptr)},
       "WebSocket error: no account list came from the platform within 1.5 s of opening the push "
       "channel, so account SIM-1002 could not be checked",
       "",
       1,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::DxtradeSim s;
    s.start();
    if (c.switch_reply) s.route("POST", "/api/accounts/switch", *c.switch_reply);
    if (!c.connector.empty()) s.set_connector_scripts(c.connector);
    auto cfg = config_for(s);
    cfg.account.id = c.id;
    cfg.account.allow_live = c.allow_live;
    ::testing::internal::CaptureStderr();
    auto session = dxtrade_connect(cfg, fast_timings());
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      ASSERT_TRUE(session) << session.error().display();
      EXPECT_EQ(current_account_id(session->state), c.shown);
    } else {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error().display(), c.error);
    }
    EXPECT_EQ(s.requests_to("/api/accounts/switch").size(), c.switches) << err;
    EXPECT_EQ(s.connector_count(), c.channels);
  }
}

TEST(DxtradeConnect, LiveAccountGuard) {
  struct Case {
    std::optional<bool> paper;
    bool no_current;
    bool allow_live;
    std::string error;  // empty: connects
  };
  const Case cases[] = {
      {false, false, false,
       "live account guard: account SIM-1001 is not a paper account (paperMoney=Some(false)). "
       "Set allow_live = true to trade on live accounts."},
      {std::nullopt, false, false,
       "live account guard: account SIM-1001 is not a paper account (paperMoney=None). Set "
       "allow_live = true to trade on live accounts."},
      {std::nullopt, true, false,
       "live account guard: account unknown is not a paper account (paperMoney=None). Set "
       "allow_live = true to trade on live accounts."},
      {false, false, true, ""},
  };
  for (const auto& c : cases) {
    sim::DxtradeSim s;
    s.start();
    auto body = sim::accounts_body("SIM-1001");
    if (c.paper) {
      body["currentAccount"]["paperMoney"] = *c.paper;
    } else {
      body["currentAccount"].erase("paperMoney");
    }
    if (c.no_current) body.erase("currentAccount");
    s.set_connector_script(
        {WsStep::tracking(), WsStep::envelopes({sim::envelope("ACCOUNTS", nullptr, body)})});
    // A plain switch reply: the built-in one pushes fresh (paper) accounts.
    s.route("POST", "/api/accounts/switch", sim::Reply::json(nlohmann::ordered_json::object()));
    auto cfg = config_for(s);
    cfg.account.allow_live = c.allow_live;
    ::testing::internal::CaptureStderr();
    auto session = dxtrade_connect(cfg, fast_timings());
    std::string err = ::testing::internal::GetCapturedStderr();
    if (c.error.empty()) {
      EXPECT_TRUE(session) << session.error().display();
    } else {
      ASSERT_FALSE(session);
      EXPECT_EQ(session.error().display(), c.error);
    }
    if (c.no_current) {
      // No target: no switch and no progress lines.
      EXPECT_TRUE(s.requests_to("/api/accounts/switch").empty());
      EXPECT_TRUE(connect_lines(err).empty()) << err;
    }
  }
}

TEST(DxtradeConnect, DefaultRouteGoesOverThePushChannel) {
  sim::DxtradeSim s;
  s.start();
  auto body = sim::accounts_body("SIM-1001");
  s.set_connector_script(
      {WsStep::tracking(), WsStep::envelopes({sim::envelope("ACCOUNTS", nullptr, body)})});
  ::testing::internal::CaptureStderr();
  auto session = dxtrade_connect(config_for(s), fast_timings());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(session) << session.error().display();
  auto frame = s.wait_for_client_frame(sim::ClientFrame::Kind::text, 2s);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->payload,
            "{\"body\":{\"settings\":{\"DEFAULT_ORDER_ROUTE_SIM-1001 STOCK\":\"SMART\"}},"
            "\"type\":\"SAVE_USER_SETTINGS\"}");
  EXPECT_TRUE(s.requests_to("/api/users/settings").empty());
}

TEST(DxtradeConnect, RefusedLogin) {
  sim::DxtradeSim s;
  s.start();
  s.route("POST", "/api/auth/login", sim::Reply::json({{"loginInfoTO", {{"successful", false}}}}));
  auto session = dxtrade_connect(config_for(s), fast_timings());
  ASSERT_FALSE(session);
  EXPECT_EQ(
      session.error().display(),
      "login failed: Login failed: {\n  \"loginInfoTO\": {\n    \"successful\": false\n  }\n}");
  EXPECT_EQ(s.connector_count(), 0u);
}

}  // namespace
}  // namespace tellaro::dxtrade
