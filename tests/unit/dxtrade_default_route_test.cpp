/*
 * Runs the choice of a default stock route against a simulated platform, over a real push channel.
 * A call takes an account state and an optional target account; the tests check the route it
 * returns and what reached the simulator, which is a settings frame on the socket or, once the
 * socket is closed, a PUT request. The simulator and socket last for a whole test, so frames from
 * successive cases add up.
 */
#include "dxtrade/default_route.hpp"

#include <gtest/gtest.h>

#include "dxtrade/auth/login.hpp"
#include "dxtrade/push/channel_connect.hpp"
#include "dxtrade_sim.hpp"

namespace tellaro::dxtrade {
namespace {

using namespace std::chrono_literals;

BrokerState state_with(std::optional<std::string> current, update::RouteMap routes,
                       std::unordered_map<std::string, std::string> settings) {
  BrokerState s;
  if (current) {
    s.current_account.emplace();
    s.current_account->id = *current;
  }
  s.default_routes = std::move(routes);
  s.user_settings = std::move(settings);
  return s;
}

class DefaultRouteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sim.start();
    sim.set_connector_script({});
    Timings t;
    t.push_read_limit = 50ms;
    t.initial_window = 100ms;
    timings = t;
    timings.settings_pause = 1ms;
    // If the connection fails, the fatal assertion in SetUp keeps the test body from running, so
    // ensure never dereferences an empty socket.
    auto conn = connect_push_channel(sim.base_url(), "", SessionSecrets(""), t);
    ASSERT_TRUE(conn);
    socket.emplace(std::move(conn->socket));
  }
  std::optional<std::string> ensure(const BrokerState& state,
                                    const std::optional<std::string>& target) {
    return ensure_default_stock_route(state, target,
                                      RouteContext{agent, base, csrf, jar, *socket}, timings);
  }
  sim::DxtradeSim sim;
  PlatformAgent agent = make_dxtrade_agent("route-test-password");
  // Stays empty until a test fills it from the running simulator, which must happen before ensure
  // is called.
  std::string base = "";
  std::string csrf = "tok";
  CookieJar jar{{"s", "1"}};
  Timings timings;
  std::optional<net::WebSocket> socket;
};

TEST_F(DefaultRouteTest, RouteChoiceAndWhatIsStored) {
  base = sim.base_url();
  struct Case {
    BrokerState state;
    std::optional<std::string> target;
    std::optional<std::string> route;
    std::string frame;  // empty: nothing sent
  };
  const std::string key_a = "DEFAULT_ORDER_ROUTE_A STOCK";
  // The returned route and the stored one can differ. In the last case the current account A has
  // RA and the target B has RB: the call returns RA but saves RB under B's key. With no route
  // known for either account, SMART is both returned and saved, but without a target nothing is.
  Case cases[] = {
      // The current account's key is present (even empty): nothing is sent.
      {state_with("A", {{"A", {{"STOCK", "R1"}}}}, {{key_a, ""}}), "B", "R1", ""},
      {state_with("A", {}, {}), std::nullopt, std::nullopt, ""},
      {state_with("A", {}, {}), "A", "SMART",
       R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_A STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})"},
      {state_with("A", {{"B", {{"STOCK", "RB"}}}}, {}), "B", "RB",
       R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_B STOCK":"RB"}},"type":"SAVE_USER_SETTINGS"})"},
      {state_with("A", {{"A", {{"STOCK", "RA"}}}, {"B", {{"STOCK", "RB"}}}}, {}), "B", "RA",
       R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_B STOCK":"RB"}},"type":"SAVE_USER_SETTINGS"})"},
  };
  std::size_t sent = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(ensure(c.state, c.target), c.route);
    if (!c.frame.empty()) {
      // The count is the total over all the cases so far, so it grows only when a case expects a
      // frame; the newest frame is then the last one.
      ASSERT_TRUE(sim.wait_for_client_frames(++sent, 2s));
      EXPECT_EQ(sim.client_frames().back().payload, c.frame);
    }
  }
  // Catches a frame sent by a case that expected none, which the loop itself does not look for.
  EXPECT_EQ(sim.client_frames().size(), sent);
  EXPECT_TRUE(sim.requests_to("/api/users/settings").empty());
}

TEST_F(DefaultRouteTest, FallsBackToRestAndWarnsOnce) {
  base = sim.base_url();
  (void)socket->close();  // the frame cannot be sent any more
  sim.route("PUT", "/api/users/settings", sim::Reply::text("no", 403));
  ::testing::internal::CaptureStderr();
  auto route = ensure(state_with("A", {}, {}), "A");
  std::string err = ::testing::internal::GetCapturedStderr();
  // The route is still returned although neither the socket nor the REST call could store it.
  EXPECT_EQ(route, "SMART");
  // The whole of stderr is compared, so a second warning would fail the test too.
  EXPECT_EQ(err, "[connect] WARNING: Could not set default stock route via REST: " + base +
                     "/api/users/settings: status code 403\n");
  auto put = sim.requests_to("/api/users/settings");
  ASSERT_EQ(put.size(), 1u);
  // The REST body is the bare settings object, without the type and body wrapper of the socket
  // frame.
  EXPECT_EQ(put[0].body, R"({"settings":{"DEFAULT_ORDER_ROUTE_A STOCK":"SMART"}})");
  EXPECT_EQ(put[0].header("X-CSRF-Token"), "tok");
  EXPECT_EQ(put[0].header("Content-Type"), "application/json; charset=UTF-8");
}

}  // namespace
}  // namespace tellaro::dxtrade
