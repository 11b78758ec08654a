// QUOTE, TRADE and SUMMARY.

#include <gtest/gtest.h>

#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::decode;
using testing::is_unknown;
using testing::none;

// Checks QUOTE, TRADE and SUMMARY bodies through one shared routine, since all three are expected
// as lists of Quote. The template argument of check chooses which message kind must wrap that
// list. A trade reuses the quote record: its last price lands in the slot that markPrice fills for
// a quote. An element without a symbol is skipped, but one with a wrongly typed field makes the
// whole message Unknown.
struct Case {
  std::string body;
  std::optional<std::vector<Quote>> expected;  // none: Unknown
};

// The caller must pair the type string with the matching Variant, because a message of another
// kind never compares equal.
template <class Variant>
void check(const std::string& type, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    // The account is passed as JSON text, so it carries its own quotes.
    const PushMessage m = decode(type, c.body, "\"A1\"");
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << type << " " << c.body;
    } else {
      EXPECT_EQ(m, PushMessage(Variant{*c.expected})) << type << " " << c.body;
    }
  }
}

TEST(PushDecodeMarket, Quote) {
  // Dates must be integer literals in the signed 64-bit range: 1.5e2 and 150.0 fail although both
  // equal 150, and 9223372036854775808 is one past the maximum. An array may stop early, leaving
  // the rest none, but a sixth entry is refused. The unknown key "Bid" is skipped without a look
  // at its value.
  check<push::Quote>(
      "QUOTE",
      {
          {"[]", std::vector<Quote>{}},
          {R"([{"symbol":"AAPL","markPrice":187.25}])",
           std::vector<Quote>{{"AAPL", none, none, 187.25, none, none}}},
          {R"([{"bid":1},{"symbol":"A","bid":187},{"symbol":null},{"symbol":""}])",
           std::vector<Quote>{{"A", 187.0, none, none, none, none},
                              {"", none, none, none, none, none}}},
          {R"([{"symbol":"A","date":123,"Bid":"x"}])",
           std::vector<Quote>{{"A", none, none, none, 123, none}}},
          {R"([["AAPL",1.0,1.1,1.05,5]])", std::vector<Quote>{{"AAPL", 1.0, 1.1, 1.05, 5, none}}},
          {R"([["AAPL"]])", std::vector<Quote>{{"AAPL", none, none, none, none, none}}},
          {R"([["AAPL",1.0,1.1,1.05,5,6]])", none},
          {R"([{"symbol":"A","bid":"187"}])", none},
          {R"([{"symbol":"A","date":1.5e2}])", none},
          {R"([{"symbol":"A","date":150.0}])", none},
          {R"([{"symbol":"A","date":9223372036854775808}])", none},
          {R"([{"symbol":"A"},7])", none},
          {R"({"symbol":"A"})", none},
          {"null", none},
      });
}

TEST(PushDecodeMarket, Trade) {
  // Quantity and lastDirection are type-checked but not kept: the first trade has quantity 100 and
  // volume 300, and only 300 reaches the Quote. A fractional quantity or a textual direction still
  // rejects the message.
  check<push::Trade>("TRADE",
                     {
                         {"[]", std::vector<Quote>{}},
                         {R"([{"symbol":"MSFT","last":410.5,"volume":300,"quantity":100,"time":123,
               "lastDirection":1}])",
                          std::vector<Quote>{{"MSFT", none, none, 410.5, 123, 300}}},
                         {R"([{"symbol":"MSFT","quantity":100},{"last":1}])",
                          std::vector<Quote>{{"MSFT", none, none, none, none, none}}},
                         {R"([{"symbol":"MSFT","lastDirection":"UP"}])", none},
                         {R"([{"symbol":"MSFT","quantity":1.5}])", none},
                         {"{}", none},
                     });
}

TEST(PushDecodeMarket, SummaryIsValidatedThenEmpty) {
  // Accepted bodies expect an empty list even when they hold elements, so these rows show only
  // what passes validation. Prices may be null, numbers or numeric text, including NaN, infinities
  // and "1e400", which is beyond double range. Text such as "high" and booleans are refused, and
  // openInterest must be an integer literal.
  check<push::Summary>(
      "SUMMARY",
      {
          {"[]", std::vector<Quote>{}},
          {R"([{"symbol":"A","dayHigh":null,"dayLow":"NaN","dayOpen":"12.5","dayClosePrice":3,
               "prevDayClose":"nan","openInterest":7,"quantity":1}])",
           std::vector<Quote>{}},
          {R"([["A","1e400","-inf","NAN"]])", std::vector<Quote>{}},
          {R"([{"symbol":"A","dayHigh":"high"}])", none},
          {R"([{"symbol":"A","dayHigh":true}])", none},
          {R"([{"symbol":"A","openInterest":1.0}])", none},
          {"\"x\"", none},
      });
}

}  // namespace
}  // namespace tellaro::dxtrade
