// RERU_DEFAULT_BROKERAGE_ROUTING and USER_SETTINGS.

#include <gtest/gtest.h>

#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::decode;
using testing::is_unknown;

TEST(PushDecodeSettings, DefaultRoutes) {
  struct Case {
    std::string body;
    // An empty map is a good result and differs from none, which means that the body was refused.
    std::optional<update::RouteMap> expected;  // none: Unknown
  };
  // Route keys keep their letter case, so "STOCK" and "stock" stay two entries. An array stands
  // for the object's fields in order: one element fills `defaultRoutes`, while none or two are
  // refused. A single bad value, such as the number 5 for a route, refuses the whole body.
  const Case cases[] = {
      {R"({"defaultRoutes":{"A1":{"STOCK":"R1","stock":"R2"},"A2":{}},"other":1})",
       update::RouteMap{{"A1", {{"STOCK", "R1"}, {"stock", "R2"}}}, {"A2", {}}}},
      {R"({"defaultRoutes":{}})", update::RouteMap{}},
      {R"([{"A1":{"STOCK":"R1"}}])", update::RouteMap{{"A1", {{"STOCK", "R1"}}}}},
      {"{}", std::nullopt},
      {R"({"defaultRoutes":null})", std::nullopt},
      {R"({"defaultRoutes":{"A1":null}})", std::nullopt},
      {R"({"defaultRoutes":{"A1":{"STOCK":5}}})", std::nullopt},
      {R"({"defaultRoutes":["A1"]})", std::nullopt},
      {"[]", std::nullopt},
      {R"([{},{}])", std::nullopt},
      {"\"x\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const PushMessage m = decode("RERU_DEFAULT_BROKERAGE_ROUTING", c.body);
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << c.body;
    } else {
      EXPECT_EQ(m, PushMessage(push::DefaultRoutes{*c.expected})) << c.body;
    }
  }
}

TEST(PushDecodeSettings, UserSettings) {
  using Map = std::unordered_map<std::string, std::string>;
  struct Case {
    std::string body;
    std::optional<Map> expected;  // none: Unknown
  };
  // The number for "b" stands between two good entries to show that no partial map is kept. As
  // with the routes, the array form takes exactly one element, so two maps are refused and not
  // merged.
  const Case cases[] = {
      {R"({"settings":{"a":"1","b":""}})", Map{{"a", "1"}, {"b", ""}}},
      {R"({"settings":{}})", Map{}},
      {R"([{"k":"v"}])", Map{{"k", "v"}}},
      {R"({"settings":{"a":"1","b":2,"c":"3"}})", std::nullopt},
      {R"({"settings":{"a":null}})", std::nullopt},
      {R"({"settings":null})", std::nullopt},
      {"{}", std::nullopt},
      {"[]", std::nullopt},
      {R"([{"k":"v"},{"k":"w"}])", std::nullopt},
  };
  for (const auto& c : cases) {
    const PushMessage m = decode("USER_SETTINGS", c.body);
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << c.body;
    } else {
      // Maps compare by content, so the unordered storage does not affect the result.
      EXPECT_EQ(m, PushMessage(push::UserSettings{*c.expected})) << c.body;
    }
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
