/*
 * Checks how user settings are saved: first the JSON texts for the REST body and the socket frame,
 * then the PUT itself against the simulator. The request function returns a plain bool, so the
 * reason for a failure is found only in the one warning it writes to stderr, and the tests compare
 * that text as well.
 */
#include <gtest/gtest.h>

#include "dxtrade/auth/user_settings.hpp"
#include "dxtrade_rest_test_support.hpp"

namespace tellaro::dxtrade {
namespace {

TEST(UserSettingsText, BodyAndFrame) {
  const SettingsMap one{{stock_route_key("ACC1"), "SMART"}};
  EXPECT_EQ(stock_route_key("ACC1"), "DEFAULT_ORDER_ROUTE_ACC1 STOCK");
  EXPECT_EQ(user_settings_request_body(one),
            R"({"settings":{"DEFAULT_ORDER_ROUTE_ACC1 STOCK":"SMART"}})");
  EXPECT_EQ(
      user_settings_frame_text(one),
      R"({"body":{"settings":{"DEFAULT_ORDER_ROUTE_ACC1 STOCK":"SMART"}},"type":"SAVE_USER_SETTINGS"})");
  // Keys come out sorted and JSON-escaped whatever order they were given in, so a" precedes b.
  EXPECT_EQ(user_settings_request_body({{"b", "2"}, {"a\"", "1"}}),
            R"({"settings":{"a\"":"1","b":"2"}})");
}

class UserSettingsTest : public test::SimFixture {};

TEST_F(UserSettingsTest, PutCarriesThreeHeadersAndTheBody) {
  sim::Reply ok = sim::Reply::text("{}", 200);
  ok.set_cookies = {"NEW=1"};
  sim_.route("PUT", "/api/users/settings", ok);
  // The jar is const: its cookies are sent, but the reply's NEW=1 is not merged into it.
  const CookieJar jar{{"S", "1"}};
  testing::internal::CaptureStderr();
  EXPECT_TRUE(put_user_settings(agent_, sim_.base_url(), "CSRF1", jar,
                                {{stock_route_key("ACC2"), "ARCA"}}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const auto request = only_request("/api/users/settings");
  EXPECT_EQ(request.method, "PUT");
  EXPECT_EQ(request.body, R"({"settings":{"DEFAULT_ORDER_ROUTE_ACC2 STOCK":"ARCA"}})");
  // Accept and Accept-Encoding are the HTTP client's own defaults.
  const test::Pairs expected = {{"Content-Type", "application/json; charset=UTF-8"},
                                {"X-CSRF-Token", "CSRF1"},
                                {"Cookie", "S=1"}};
  // Accept and Accept-Encoding are dropped on top of the headers program_headers removes by
  // itself, leaving three that must match in order.
  EXPECT_EQ(test::program_headers(request, {"Accept", "Accept-Encoding"}), expected);
}

TEST_F(UserSettingsTest, FailureWritesOneWarning) {
  sim_.route("PUT", "/api/users/settings", sim::Reply::text("forbidden", 403));
  const SettingsMap settings{{stock_route_key("ACC1"), "SMART"}};
  testing::internal::CaptureStderr();
  // The warning gives the URL and status but not the reply's body, "forbidden".
  EXPECT_FALSE(put_user_settings(agent_, sim_.base_url(), "", {}, settings));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[connect] WARNING: Could not set default stock route via REST: " + sim_.base_url() +
                "/api/users/settings: status code 403\n");

  const std::string dead = dead_base_url();
  testing::internal::CaptureStderr();
  EXPECT_FALSE(put_user_settings(agent_, dead, "", {}, settings));
  const auto lines = test::lines_of(testing::internal::GetCapturedStderr());
  ASSERT_EQ(lines.size(), 1u);
  // Only the start is compared, because the rest of the connection error depends on the system.
  EXPECT_TRUE(lines[0].starts_with(
      "[connect] WARNING: Could not set default stock route via REST: " + dead +
      "/api/users/settings: Connection Failed"))
      << lines[0];
}

}  // namespace
}  // namespace tellaro::dxtrade
