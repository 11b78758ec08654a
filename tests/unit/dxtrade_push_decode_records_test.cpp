// ORDERS (with the gap-filling pass), POSITIONS and INSTRUMENTS.

#include <gtest/gtest.h>

#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::as;
using testing::decode;
using testing::is_unknown;
using testing::parse;

// One order element with its filled gaps: which of the six derived fields it ends with.
struct Gaps {
  // The order of these fields matters: gaps_of and the expected rows fill them by position, and
  // since they share one type, a swap would still compile.
  std::optional<std::string> account, instrument, side, tif, issueTime, transactionTime;
  bool operator==(const Gaps&) const = default;
};

Gaps gaps_of(const Order& o) {
  return {o.account, o.instrument, o.side, o.tif, o.issueTime, o.transactionTime};
}

// GoogleTest uses this operator to print both sides when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Gaps& g) {
  auto show = [&os](const char* name, const std::optional<std::string>& v) {
    // Present values are quoted, so the text none can be told from a missing field.
    os << name << "=" << (v ? "\"" + *v + "\"" : "none") << " ";
  };
  show("account", g.account);
  show("instrument", g.instrument);
  show("side", g.side);
  show("tif", g.tif);
  show("issueTime", g.issueTime);
  show("transactionTime", g.transactionTime);
  return os;
}

TEST(PushDecodeOrders, GapFilling) {
  const auto none = std::nullopt;
  // Times arrive as milliseconds since this instant and come out as whole seconds: 999 still gives
  // the epoch, 1000 gives 00:00:01, and 86400000 (24 * 60 * 60 * 1000) gives the next day.
  const std::string epoch = "1970-01-01T00:00:00Z";
  struct Case {
    std::string account;  // envelope accountId text
    std::string order;
    Gaps expected;
  };
  // A field the order already carries wins over the derived one, as with side, instrument, tif and
  // issueTime. Side follows the sign of a numeric quantity: 0 gives BUY and -5 gives SELL, while
  // the text "-5" derives nothing. Instrument comes from a key of the instruments object, and AAPL
  // is expected though MSFT is written first; an array or a plain string gives none. For
  // transactionTime, lastFillTime beats modifiedTime even when it is the earlier of the two.
  const Case cases[] = {
      {"\"A1\"", "{}", {"A1", none, none, none, none, none}},
      {"", "{}", {none, none, none, none, none, none}},
      {"\"A1\"", R"({"account":""})", {"", none, none, none, none, none}},
      {"", R"({"quantity":0})", {none, none, "BUY", none, none, none}},
      {"", R"({"quantity":-5})", {none, none, "SELL", none, none, none}},
      {"", R"({"quantity":"-5"})", {none, none, none, none, none, none}},
      {"", R"({"quantity":-5,"side":"BUY"})", {none, none, "BUY", none, none, none}},
      {"", R"({"instruments":{"MSFT":1,"AAPL":2}})", {none, "AAPL", none, none, none, none}},
      {"", R"({"instruments":{}})", {none, none, none, none, none, none}},
      {"", R"({"instruments":["AAPL"]})", {none, none, none, none, none, none}},
      {"", R"({"instruments":"AAPL"})", {none, none, none, none, none, none}},
      {"", R"({"instruments":{"AAPL":1},"instrument":"X"})", {none, "X", none, none, none, none}},
      {"", R"({"timeInForce":"GTC"})", {none, none, none, "GTC", none, none}},
      {"", R"({"timeInForce":"GTC","tif":"DAY"})", {none, none, none, "DAY", none, none}},
      {"", R"({"createdTime":999})", {none, none, none, none, epoch, none}},
      {"",
       R"({"createdTime":86400000,"issueTime":"kept"})",
       {none, none, none, none, "kept", none}},
      {"",
       R"({"lastFillTime":1000,"modifiedTime":86400000})",
       {none, none, none, none, none, "1970-01-01T00:00:01Z"}},
      {"", R"({"modifiedTime":86400000})", {none, none, none, none, none, "1970-01-02T00:00:00Z"}},
      {"", R"({"createdTime":9223372036854775807})", {none, none, none, none, "", none}},
  };
  for (const auto& c : cases) {
    // Each row is a single order, wrapped here into the list that an ORDERS body must be.
    const auto m = decode("ORDERS", "[" + c.order + "]", c.account);
    const auto& orders = as<push::Orders>(m, c.order);
    // ASSERT ends the test on a wrong count, so the index below never reaches into an empty list.
    ASSERT_EQ(orders.orders.size(), 1u) << c.order;
    EXPECT_EQ(gaps_of(orders.orders[0]), c.expected) << c.account << " " << c.order;
  }
}

TEST(PushDecodeOrders, ListRules) {
  struct Case {
    std::string body;
    std::optional<std::size_t> count;  // none: Unknown, saying why
    std::string why = "";
  };
  // The reason text gives the path to the fault, counting from 1: in
  // [{},{"legs":[{},{"instrument":7}]}] the bad value is reported under "order 2: legs 2:
  // instrument". A fault in the body itself has no order prefix. An orderId may be a number or a
  // string, but account must be a string. In the array form the fourth entry is version, so 1.5
  // there is reported under that name.
  const Case cases[] = {
      {"[]", 0},
      {R"([{"orderId":1},["A1","2"],{"orderId":"3"}])", 3},
      {R"({"orderId":"1"})", std::nullopt, "invalid type: map, expected a sequence"},
      {R"([{"orderId":"1"},null])", std::nullopt,
       "order 2: invalid type: unit value, expected struct Order"},
      {R"([{"orderId":"1"},"x"])", std::nullopt,
       "order 2: invalid type: string \"x\", expected struct Order"},
      {R"([{"account":30003}])", std::nullopt,
       "order 1: account: invalid type: integer `30003`, expected a string"},
      {R"([{"createdTime":1.0}])", std::nullopt,
       "order 1: createdTime: invalid type: floating point `1.0`, expected i64"},
      {R"([{},{"legs":[{},{"instrument":7}]}])", std::nullopt,
       "order 2: legs 2: instrument: invalid type: integer `7`, expected a string"},
      {R"([["A1","1",null,1.5]])", std::nullopt,
       "order 1: version: invalid type: floating point `1.5`, expected i64"},
  };
  for (const auto& c : cases) {
    const auto m = decode("ORDERS", c.body, "\"A9\"");
    if (!c.count) {
      const auto& unread = as<push::Unknown>(m, c.body).unread;
      // Compares the data kind, the envelope account and the exact reason at once, so a change in
      // error wording fails here.
      EXPECT_EQ(unread, (push::Unread{update::Data::Orders, "A9", c.why})) << c.body;
      // An Unknown message has no order list, so the checks below must be skipped.
      continue;
    }
    const auto& orders = as<push::Orders>(m, c.body);
    EXPECT_EQ(orders.account_id, "A9");
    EXPECT_EQ(orders.orders.size(), *c.count) << c.body;
  }
}

TEST(PushDecodePositions, Rules) {
  // Fields left unset keep their defaults, and the null stopLoss in the matching row must leave
  // its field that way too. The position's own accountId also stays unset: unlike orders,
  // positions are not given the envelope account.
  Position p;
  p.uid = "P1";
  p.quantity = 10;
  p.time = -5;
  // The takeProfit object is kept as parsed JSON, so the expected value is built with the same
  // parser helper.
  p.takeProfit = parse(R"({"price":1.5})");
  struct Case {
    std::string body;
    std::optional<std::vector<Position>> expected;  // none: Unknown, saying why
    std::string why = "";
  };
  // Quantity is floating point and takes the integer 10, but not the text "10"; time accepts
  // integers only. Positions are counted from 1 in the reasons, and a body that is not a list gets
  // a reason without a position number.
  const Case cases[] = {
      {"[]", std::vector<Position>{}},
      {R"([{"uid":"P1","quantity":10,"time":-5,"takeProfit":{"price":1.5},"stopLoss":null}])",
       std::vector<Position>{p}},
      {R"([{"quantity":"10"}])", std::nullopt,
       "position 1: quantity: invalid type: string \"10\", expected f64"},
      {R"([{"time":1.5}])", std::nullopt,
       "position 1: time: invalid type: floating point `1.5`, expected i64"},
      {"null", std::nullopt, "invalid type: unit value, expected a sequence"},
      {R"({"uid":"P1"})", std::nullopt, "invalid type: map, expected a sequence"},
      {"\"x\"", std::nullopt, "invalid type: string \"x\", expected a sequence"},
      {R"([{"uid":"P1"},5])", std::nullopt,
       "position 2: invalid type: integer `5`, expected struct Position"},
      {R"([{"accountId":30003}])", std::nullopt,
       "position 1: accountId: invalid type: integer `30003`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto m = decode("POSITIONS", c.body, "\"A1\"");
    if (!c.expected) {
      const auto& unread = as<push::Unknown>(m, c.body).unread;
      EXPECT_EQ(unread, (push::Unread{update::Data::Positions, "A1", c.why})) << c.body;
    } else {
      // The envelope account belongs to the message, so it is expected next to the list and not
      // inside each position.
      EXPECT_EQ(m, PushMessage(push::Positions{"A1", *c.expected})) << c.body;
    }
  }
}

TEST(PushDecodeInstruments, Rules) {
  Instrument numbered;
  // The matching row sends the id as the JSON number 12345, which must be turned into text.
  numbered.id = "12345";
  numbered.precision = 2;
  Instrument fields;
  fields.symbol = "AAPL";
  // Values in this map must be strings; a number or a null in it rejects the whole message.
  fields.additionalFields = std::unordered_map<std::string, std::string>{{"k", "v"}};
  fields.open = true;
  struct Case {
    std::string body;
    std::optional<std::vector<Instrument>> expected;
  };
  // Precision must be an integer literal, so 2.0 fails, and 3000000000 is refused as it exceeds
  // the signed 32-bit maximum of 2147483647. The flag open takes a JSON boolean, not the text
  // "true".
  const Case cases[] = {
      {"[]", std::vector<Instrument>{}},
      {R"([{"id":12345,"precision":2}])", std::vector<Instrument>{numbered}},
      {R"([{"symbol":"AAPL","additionalFields":{"k":"v"},"open":true}])",
       std::vector<Instrument>{fields}},
      {R"([{"precision":2.0}])", std::nullopt},
      {R"([{"precision":3000000000}])", std::nullopt},
      {R"([{"additionalFields":{"k":1}}])", std::nullopt},
      {R"([{"additionalFields":{"k":null}}])", std::nullopt},
      {R"([{"open":"true"}])", std::nullopt},
      {"{}", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto m = decode("INSTRUMENTS", c.body, "\"A1\"");
    if (!c.expected) {
      // Only the fallback to Unknown is checked here; unlike for orders and positions, the reason
      // is not compared.
      EXPECT_TRUE(is_unknown(m)) << c.body;
    } else {
      // The expected message is built from the list alone, so the envelope account plays no part
      // in it.
      EXPECT_EQ(m, PushMessage(push::Instruments{*c.expected})) << c.body;
    }
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
