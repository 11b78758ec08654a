// The requests whose outcome the program does not use: subscriptions and the order-history
// request, plus the operations that send nothing.
#include <gtest/gtest.h>

#include "dxtrade_rest_test_support.hpp"

namespace tellaro::dxtrade {
namespace {

using test::program_headers;

class MarketDataTest : public test::SimFixture {};

// Four calls give five PUTs, because subscribing to quotes sends the symbols to two paths, the
// instrument subscription first.
TEST_F(MarketDataTest, SubscriptionBodiesInOrder) {
  auto dx = broker();
  EXPECT_TRUE(dx->subscribe_quotes({"AAPL", "msft", "A\"B"}).ok());
  EXPECT_TRUE(dx->subscribe_depth({"AAPL"}, {}).ok());
  EXPECT_TRUE(dx->subscribe_depth({}, {"X", "Y"}).ok());
  EXPECT_TRUE(dx->subscribe_time_and_sales({"AAPL", "AAPL"}, {"TSLA"}).ok());

  struct Expected {
    const char* path;
    const char* body;
  };
  // Each depth symbol expands to two entries, ORDER before COMPOSITE_REGIONAL, so removing X and Y
  // gives four. Symbols keep their case, order and duplicates, quotes inside them are escaped, and
  // a list with nothing in it is still sent as [].
  const Expected expected[] = {
      {"/api/instruments/subscribeInstrumentSymbols", R"({"instruments":["AAPL","msft","A\"B"]})"},
      {"/api/marketdata", R"({"symbolsToAdd":["AAPL","msft","A\"B"],"symbolsToRemove":[]})"},
      {"/api/marketdepth",
       R"({"symbolsToAdd":[{"modelFilter":"ORDER","symbol":"AAPL"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"AAPL"}],"symbolsToRemove":[]})"},
      {"/api/marketdepth",
       R"({"symbolsToAdd":[],"symbolsToRemove":[{"modelFilter":"ORDER","symbol":"X"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"X"},{"modelFilter":"ORDER","symbol":"Y"},{"modelFilter":"COMPOSITE_REGIONAL","symbol":"Y"}]})"},
      {"/api/timeandsale", R"({"symbolsToAdd":["AAPL","AAPL"],"symbolsToRemove":["TSLA"]})"},
  };
  const auto requests = sim_.requests();
  // Stops the test on a wrong count, since the loop indexes both arrays with the same position.
  ASSERT_EQ(requests.size(), std::size(expected));
  for (std::size_t i = 0; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].method, "PUT");
    EXPECT_EQ(requests[i].target, expected[i].path);
    EXPECT_EQ(requests[i].body, expected[i].body);
    EXPECT_EQ(program_headers(requests[i]), test::api_list(sim_.base_url(), "CSRF1", "TRK1", ""));
  }
}

// Subscriptions report success on a reset connection, an error status and an unreachable server
// alike, and write nothing to stderr. Callers therefore can't use the result to tell whether the
// server accepted a symbol.
TEST_F(MarketDataTest, SubscriptionsSucceedWhateverHappens) {
  sim::Reply failed = sim::Reply::text("no", 500);
  failed.set_cookies = {"NOT_KEPT=1"};
  sim_.route("PUT", "/api/instruments/subscribeInstrumentSymbols", sim::Reply::tcp_reset());
  sim_.route("PUT", "/api/marketdata", failed);
  auto dx = broker();
  testing::internal::CaptureStderr();
  EXPECT_TRUE(dx->subscribe_quotes({"AAPL"}).ok());
  // Built on the fixture's own jar and agent but pointed at an address that does not answer, so
  // the jar check at the end covers these calls as well.
  DxTradeBroker offline(agent_, dead_base_url(), "", "", jar_, account_cell_, std::nullopt);
  EXPECT_TRUE(offline.subscribe_depth({"A"}, {"B"}).ok());
  EXPECT_TRUE(offline.subscribe_time_and_sales({"A"}, {}).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  // The second PUT still went out after the first failed.
  EXPECT_EQ(sim_.requests_to("/api/marketdata").size(), 1u);
  EXPECT_TRUE(jar_copy().empty());
}

TEST_F(MarketDataTest, OrderHistoryPostsTheRangeWithAnEmptyBody) {
  // Success depends on the status alone: a reply with neither body nor content type is enough.
  sim::Reply ok = sim::Reply::text("", 200, "");
  ok.set_cookies = {"NOT_KEPT=1"};
  sim_.route("POST", "/api/orders/historyToOrders", ok);
  auto dx = broker();
  testing::internal::CaptureStderr();
  // The bounds go into the query as given. A negative start is not clamped, and the end is far
  // beyond 32 bits, so a narrower integer type would alter it.
  EXPECT_TRUE(dx->order_history(-5, 1741012200000).ok());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto request = only_request("/api/orders/historyToOrders");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/orders/historyToOrders?from=-5&to=1741012200000");
  // With no body to send, the request must still state a length of zero explicitly rather than
  // leave the header out.
  EXPECT_TRUE(request.content_length_sent);
  EXPECT_EQ(request.header("Content-Length"), "0");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(program_headers(request), test::api_list(sim_.base_url(), "CSRF1", "TRK1", ""));
  EXPECT_TRUE(jar_copy().empty());
}

// Unlike the subscriptions, this request passes its failures on: an error status comes back with
// the full URL and the reply body, and a failed connection as the same kind of error.
TEST_F(MarketDataTest, OrderHistoryReportsFailures) {
  sim_.route("POST", "/api/orders/historyToOrders", sim::Reply::text("down", 500));
  auto dx = broker();
  auto failed = dx->order_history(1, 2);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "HTTP error: HTTP 500 from " + sim_.base_url() +
                                          "/api/orders/historyToOrders?from=1&to=2: down");
  DxTradeBroker offline(agent_, dead_base_url(), "", "", jar_, account_cell_, std::nullopt);
  auto unreachable = offline.order_history(1, 2);
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().kind(), ErrorKind::Http);
}

// Positions and open orders come back as empty lists without asking the server, so an empty result
// here says nothing about what the account holds.
TEST_F(MarketDataTest, OperationsThatSendNothing) {
  auto dx = broker();
  EXPECT_EQ(dx->broker_name(), "dxtrade");
  auto positions = dx->fetch_positions();
  auto orders = dx->fetch_open_orders();
  ASSERT_TRUE(positions.ok());
  ASSERT_TRUE(orders.ok());
  EXPECT_TRUE(positions->empty());
  EXPECT_TRUE(orders->empty());
  dx->disconnect();
  // Checked after disconnect, so it also proves that creating and closing the broker sends no
  // request.
  EXPECT_TRUE(sim_.requests().empty());
}

}  // namespace
}  // namespace tellaro::dxtrade
