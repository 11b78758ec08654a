/*
 * Covers switching the active account at two levels. The free function switch_account sends the
 * request with a jar the caller passes in, and treats an HTTP error status as success apart from a
 * line on stderr. The broker's operation of the same name reports that status as an error, stores
 * the new account in the shared cell only on success, and can be limited to a list of accounts. It
 * also holds the shared jar's mutex for the whole exchange, which the last test observes from a
 * second thread.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "dxtrade/auth/switch_account.hpp"
#include "dxtrade_rest_test_support.hpp"

namespace tellaro::dxtrade {
namespace {

using namespace std::chrono_literals;
using test::Pairs;
using test::program_headers;

class SwitchAccountTest : public test::SimFixture {};

TEST_F(SwitchAccountTest, FifteenHeadersNoBodyAndBothCookiesMerged) {
  sim::Reply ok = sim::Reply::text("", 200, "");
  ok.set_cookies = {"A=1; Path=/", "B=2; HttpOnly"};
  sim_.route("POST", "/api/accounts/switch", ok);
  CookieJar jar{{"OLD", "x"}};

  testing::internal::CaptureStderr();
  auto result = switch_account(agent_, sim_.base_url(), "", "SIM-1002", jar);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(result.ok()) << result.error().display();

  const auto request = only_request("/api/accounts/switch");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, "/api/accounts/switch?accountId=SIM-1002");
  // No Content-Length is sent at all, unlike the short locate requests, which send "0".
  EXPECT_FALSE(request.content_length_sent);
  EXPECT_TRUE(request.body.empty());
  // The empty token still counts as a header row, while the null tracking id leaves its row out;
  // that gives 15.
  const Pairs expected = test::api_list(sim_.base_url(), "", nullptr, "OLD=x");
  EXPECT_EQ(expected.size(), 15u);
  EXPECT_EQ(program_headers(request), expected);
  EXPECT_EQ(jar, (CookieJar{{"OLD", "x"}, {"A", "1"}, {"B", "2"}}));
}

// The caller gets success despite the 403, so the stderr line is the only sign of the refusal. The
// reply's cookie is merged all the same.
TEST_F(SwitchAccountTest, ErrorStatusIsReportedAndAbsorbed) {
  sim::Reply refused = sim::Reply::text("{\"message\":\"no such account\"}", 403);
  refused.set_cookies = {"AFTER403=yes"};
  sim_.route("POST", "/api/accounts/switch", refused);
  CookieJar jar;

  testing::internal::CaptureStderr();
  auto result = switch_account(agent_, sim_.base_url(), "T", "ACC 2&x", jar);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[auth] switch_account got 403 for account ACC 2&x: {\"message\":\"no such "
            "account\"}\n");
  EXPECT_TRUE(result.ok());
  EXPECT_EQ(jar, (CookieJar{{"AFTER403", "yes"}}));
  // The id goes out as one query value.
  EXPECT_EQ(only_request("/api/accounts/switch").target,
            "/api/accounts/switch?accountId=ACC%202%26x");
}

TEST_F(SwitchAccountTest, NoReplyOrUnsendableHeaderIsAnHttpError) {
  CookieJar jar{{"KEEP", "1"}};
  const std::string dead = dead_base_url();
  testing::internal::CaptureStderr();
  auto unreachable = switch_account(agent_, dead, "T", "ACC1", jar);
  // A line break in the token must stop the request before it is sent, and the error must not
  // repeat the header's value.
  auto bad_token = switch_account(agent_, sim_.base_url(), "tok\r\nX-Evil: 1", "ACC1", jar);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().kind(), ErrorKind::Http);
  EXPECT_TRUE(unreachable.error().text().starts_with(dead + "/api/accounts/switch?accountId=ACC1: "
                                                            "Connection Failed"))
      << unreachable.error().text();
  ASSERT_FALSE(bad_token.ok());
  EXPECT_EQ(bad_token.error().kind(), ErrorKind::Http);
  EXPECT_NE(bad_token.error().text().find("Bad Header"), std::string::npos);
  EXPECT_EQ(bad_token.error().text().find("Evil"), std::string::npos);
  // The first call went to the dead address and the second was not sent, so the simulator has seen
  // nothing.
  EXPECT_TRUE(sim_.requests().empty());
  EXPECT_EQ(jar, (CookieJar{{"KEEP", "1"}}));
}

// The steps share one cell and one jar: after the first switch succeeds, neither the 403 nor the
// failed connection may replace SIM-1002.
TEST_F(SwitchAccountTest, BrokerOperationStoresTheAccountOnlyOnSuccess) {
  auto dx = broker("ACC1");
  ASSERT_TRUE(dx->switch_account("SIM-1002").ok());
  EXPECT_EQ(read_account(*account_cell_), "SIM-1002");
  EXPECT_EQ(sim_.current_account(), "SIM-1002");

  sim::Reply refused = sim::Reply::text("nope", 403);
  refused.set_cookies = {"R=1"};
  sim_.route("POST", "/api/accounts/switch", refused);
  testing::internal::CaptureStderr();
  auto result = dx->switch_account("ACC9");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[auth] switch_account got 403 for account ACC9: nope\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "HTTP error: HTTP 403 from " + sim_.base_url() +
                                          "/api/accounts/switch?accountId=ACC9: nope");
  EXPECT_EQ(read_account(*account_cell_), "SIM-1002");
  // The refused switch still leaves its cookie in the jar, although the account stays as it was.
  EXPECT_EQ(jar_copy(), (CookieJar{{"R", "1"}}));

  // Uses the same account cell, so a wrong store by this second broker would show in the check
  // below.
  DxTradeBroker offline(agent_, dead_base_url(), "", "", jar_, account_cell_, std::nullopt);
  EXPECT_FALSE(offline.switch_account("ACC7").ok());
  EXPECT_EQ(read_account(*account_cell_), "SIM-1002");
}

TEST_F(SwitchAccountTest, BrokerOperationSendsOnlyTheLoginsAccounts) {
  account_cell_ = std::make_shared<SharedAccountCell>();
  account_cell_->id = "SIM-1001";
  DxTradeBroker dx(agent_, sim_.base_url(), "", "", jar_, account_cell_, std::nullopt,
                   std::vector<std::string>{"SIM-1001", "SIM-1002"});
  // One id is not in the list and the other differs only in case; the match is exact. Both are
  // refused before a request goes out.
  for (const char* other : {"ACC9", "sim-1002"}) {
    auto refused = dx.switch_account(other);
    ASSERT_FALSE(refused.ok()) << other;
    EXPECT_EQ(refused.error().display(), std::string("config error: Account ") + other +
                                             " is not one of this login's accounts (SIM-1001, "
                                             "SIM-1002)");
  }
  EXPECT_TRUE(sim_.requests().empty());
  EXPECT_EQ(read_account(*account_cell_), "SIM-1001");
  ASSERT_TRUE(dx.switch_account("SIM-1002").ok());
  EXPECT_EQ(read_account(*account_cell_), "SIM-1002");
  EXPECT_EQ(sim_.requests_to("/api/accounts/switch").size(), 1u);
}

TEST_F(SwitchAccountTest, BrokerOperationHoldsTheJarUntilTheReplyIsMerged) {
  sim::Reply slow = sim::Reply::text("", 200, "");
  slow.set_cookies = {"SWITCHED=1"};
  slow.delay = 3000ms;  // keeps the request open while the test looks at the jar
  sim_.route("POST", "/api/accounts/switch", slow);
  auto dx = broker("ACC1");
  // dx is declared before the future, whose destructor waits for the task, so the broker outlives
  // the call even if an assertion ends the test early.
  auto switching = std::async(std::launch::async, [&] { return dx->switch_account("ACC2"); });
  // Waits until the request has arrived; the reply is then held back for 3 seconds, and the lock
  // is tried within that time.
  ASSERT_TRUE(sim_.wait_for_request("/api/accounts/switch", 10000ms).has_value());
  const bool free = jar_->mutex.try_lock();
  // Released at once, since jar_copy below locks the same mutex and would otherwise block.
  if (free) jar_->mutex.unlock();
  EXPECT_FALSE(free);
  // Waits for the switch to finish, so the jar is read after the merge.
  ASSERT_TRUE(switching.get().ok());
  EXPECT_EQ(jar_copy(), (CookieJar{{"SWITCHED", "1"}}));
}

}  // namespace
}  // namespace tellaro::dxtrade
