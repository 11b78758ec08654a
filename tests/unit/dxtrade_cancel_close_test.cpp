/*
 * Runs the broker's cancel and close calls against a simulated server and checks both the exact
 * HTTP requests sent and the results returned. Where a test needs a particular answer, it routes
 * that reply on sim_ before the call. The simulator records the requests, which the tests read
 * back by path in the order they were sent.
 */
#include <gtest/gtest.h>

#include <regex>

#include "dxtrade_rest_test_support.hpp"

namespace tellaro::dxtrade {
namespace {

using test::program_headers;

class CancelCloseTest : public test::SimFixture {};

TEST_F(CancelCloseTest, CancelDeletesTheGivenAccountsChain) {
  sim::Reply done = sim::Reply::text("{\"ok\":true}", 200);
  // Gives the empty-jar check at the end something to prove: a cookie offered by the cancel reply
  // must not be stored.
  done.set_cookies = {"IGNORED=1"};
  sim_.route("DELETE", "/api/orders/cancel", done);
  // The broker's own account differs from the one passed in, so ACC1 in the query can only come
  // from the argument.
  auto dx = broker("OTHER");
  auto reply = dx->cancel_order("ACC1", "987");
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  EXPECT_EQ(*reply, "{\"ok\":true}");
  // Reserved characters must be escaped: a raw & would end orderChainId at "9 8" and start another
  // parameter.
  ASSERT_TRUE(dx->cancel_order("A/1", "9 8&7").ok());

  const auto requests = sim_.requests_to("/api/orders/cancel");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "DELETE");
  EXPECT_EQ(requests[0].target, "/api/orders/cancel?accountId=ACC1&orderChainId=987");
  EXPECT_FALSE(requests[0].content_length_sent);
  EXPECT_EQ(program_headers(requests[0]), test::api_list(sim_.base_url(), "CSRF1", "TRK1", ""));
  EXPECT_EQ(requests[1].target, "/api/orders/cancel?accountId=A%2F1&orderChainId=9%208%267");
  EXPECT_TRUE(jar_copy().empty());
}

TEST_F(CancelCloseTest, CloseSendsThePositionKeyOfTheCurrentAccount) {
  // The id differs from call to call, so only its shape is checked: a number from 1000 to 9999,
  // then a version 4 UUID. The final brace closes the whole body.
  const std::string id =
      R"re("requestId":"gwt-uid-[1-9][0-9]{3}-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"\})re";
  struct Case {
    std::optional<std::string> account;
    std::string position_code;
    std::string body;  // a pattern
  };
  // Without a current account the accountId key is left out, not sent as null, while an empty
  // position code is still sent.
  const std::vector<Case> cases = {
      {"ACC1", "P1",
       R"(\{"positionKey":\{"accountId":"ACC1","positionCode":"P1","symbol":"AAPL"\},)" + id},
      {std::nullopt, "", R"(\{"positionKey":\{"positionCode":"","symbol":"AAPL"\},)" + id},
  };
  for (const auto& c : cases) {
    auto dx = broker(c.account);
    auto reply = dx->close_position(c.position_code, "AAPL");
    ASSERT_TRUE(reply.ok()) << reply.error().display();
    EXPECT_EQ(*reply, "");
  }
  const auto requests = sim_.requests_to("/api/positions/close");
  ASSERT_EQ(requests.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(requests[i].method, "POST");
    // regex_match must cover the whole body, so an extra or reordered field fails.
    EXPECT_TRUE(std::regex_match(requests[i].body, std::regex(cases[i].body))) << requests[i].body;
    EXPECT_EQ(program_headers(requests[i]), test::api_list(sim_.base_url(), "CSRF1", "TRK1", ""));
  }
}

TEST_F(CancelCloseTest, Failures) {
  auto dx = broker();
  sim_.route("DELETE", "/api/orders/cancel", sim::Reply::text("no order", 404));
  // With an empty body the error text still ends in a colon and a space.
  sim_.route("POST", "/api/positions/close", sim::Reply::text("", 500, ""));
  auto cancel = dx->cancel_order("ACC1", "1");
  auto close = dx->close_position("P", "S");
  ASSERT_FALSE(cancel.ok());
  EXPECT_EQ(cancel.error().display(), "HTTP error: HTTP 404 from " + sim_.base_url() +
                                          "/api/orders/cancel?accountId=ACC1&orderChainId=1: "
                                          "no order");
  ASSERT_FALSE(close.ok());
  EXPECT_EQ(close.error().display(),
            "HTTP error: HTTP 500 from " + sim_.base_url() + "/api/positions/close: ");

  // Nothing answers at this address, so there is no status to report, yet the error kind is still
  // Http.
  DxTradeBroker offline(agent_, dead_base_url(), "", "", jar_, account_cell_, std::nullopt);
  auto unreachable = offline.close_position("P", "S");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().kind(), ErrorKind::Http);
  EXPECT_NE(unreachable.error().text().find("Connection Failed"), std::string::npos);
}

}  // namespace
}  // namespace tellaro::dxtrade
