// LADDER and TIME_AND_SALE: strict, all-or-nothing reads.

#include <gtest/gtest.h>

#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::decode;
using testing::is_unknown;
using testing::none;

// Runs tables of raw JSON bodies through decode as LADDER and TIME_AND_SALE messages and compares
// each result with a whole expected message. An element may come as an object, read by key, or as
// an array, read by position, and both forms must end in the same wire structs. One bad element
// turns the entire message into Unknown, even when the element before it was good. The helper book
// flattens the nested symbol and filter, so the ladder rows stay short.
LadderBookWire book(std::string symbol, std::string filter, std::vector<LadderLevelWire> bids = {},
                    std::vector<LadderLevelWire> asks = {}) {
  return {{std::move(symbol), std::move(filter)}, std::move(bids), std::move(asks)};
}

TEST(PushDecodeDepth, Ladder) {
  struct Case {
    std::string body;
    std::optional<std::vector<LadderBookWire>> expected;  // none: Unknown
  };
  // Absent and null differ here: a book without bids gets an empty list, but "bids":null is
  // refused. Keys are case-sensitive, so "Bids" is ignored as an extra key, while a level with
  // "Price" lacks its required price. Sizes must be written as integers, so 100.0 and "100" both
  // fail, yet -3 and 0 pass. A market maker without a size gets 0, but one without an exchangeCode
  // is refused.
  const Case cases[] = {
      {"[]", std::vector<LadderBookWire>{}},
      {R"([{"orderBookSymbol":{"symbol":"A","modelFilter":"ORDER"}}])",
       std::vector<LadderBookWire>{book("A", "ORDER")}},
      {R"([{"orderBookSymbol":{"symbol":"A","modelFilter":"COMPOSITE_REGIONAL"},
            "bids":[{"price":10,"size":100,"marketMakerTOs":[{"exchangeCode":"NSDQ"},
                     {"exchangeCode":"ARCA","size":-3}]}],
            "asks":[{"price":-1.5,"size":0}],"Bids":"ignored"}])",
       std::vector<LadderBookWire>{book("A", "COMPOSITE_REGIONAL",
                                        {{10.0, 100, {{"NSDQ", 0}, {"ARCA", -3}}}},
                                        {{-1.5, 0, {}}})}},
      {R"([[["A","ORDER"],[[1.25,5]],[]]])",
       std::vector<LadderBookWire>{book("A", "ORDER", {{1.25, 5, {}}})}},
      {R"({"orderBookSymbol":{"symbol":"A","modelFilter":"ORDER"}})", none},
      {"\"x\"", none},
      {"null", none},
      {R"([{"orderBookSymbol":{"symbol":"A","modelFilter":"ORDER"},"bids":null}])", none},
      {R"([{"orderBookSymbol":{"symbol":"A","modelFilter":"ORDER"}},{"bids":[]}])", none},
      {R"([{"orderBookSymbol":"A"}])", none},
      {R"([{"orderBookSymbol":{"symbol":"A"}}])", none},
      {R"([{"orderBookSymbol":{"symbol":"A","modelFilter":1}}])", none},
      {R"([[["A","ORDER"],[[1,100.0]]]])", none},
      {R"([[["A","ORDER"],[[1,"100"]]]])", none},
      {R"([[["A","ORDER"],[{"Price":1,"size":1}]]])", none},
      {R"([[["A","ORDER"],[[1,1,[{"size":5}]]]]])", none},
      {R"([[["A","ORDER"],[],[],null]])", none},
  };
  for (const auto& c : cases) {
    const PushMessage m = decode("LADDER", c.body);
    // The "[]" row holds an empty vector, not none, so it demands a decoded Ladder with no books.
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << c.body;
    } else {
      EXPECT_EQ(m, PushMessage(push::Ladder{*c.expected})) << c.body;
    }
  }
}

TEST(PushDecodeDepth, TimeAndSale) {
  using Entry = TimeAndSaleEntryWire;
  struct Case {
    std::string body;
    std::optional<std::vector<TimeAndSaleSymbolWire>> expected;  // none: Unknown
  };
  // Time needs an integer literal, so 17.0 is refused, while price and size are floating point: 2
  // reads as 2.0 and 0.5 is allowed. The array form runs time, exchangeCode, price, size, type,
  // and a null in either optional slot becomes none. A null list is refused although a missing one
  // is empty.
  const Case cases[] = {
      {"[]", std::vector<TimeAndSaleSymbolWire>{}},
      {R"([{"symbol":"A"}])", std::vector<TimeAndSaleSymbolWire>{{"A", {}}}},
      {R"([{"symbol":"A","list":[{"time":17,"price":1.5,"size":100},
                                 {"time":-1,"exchangeCode":"Q","price":2,"size":0.5,"type":"odd"}]}])",
       std::vector<TimeAndSaleSymbolWire>{
           {"A", {Entry{17, none, 1.5, 100.0, none}, Entry{-1, "Q", 2.0, 0.5, "odd"}}}}},
      {R"([["A",[[1,null,2,3,null]]]])",
       std::vector<TimeAndSaleSymbolWire>{{"A", {Entry{1, none, 2.0, 3.0, none}}}}},
      {R"([{"symbol":"A","list":null}])", none},
      {R"([{"symbol":"A","list":[{"time":17.0,"price":1,"size":1}]}])", none},
      {R"([{"symbol":"A","list":[{"price":1,"size":1}]}])", none},
      {R"([{"symbol":"A","list":[{"time":1,"price":"1","size":1}]}])", none},
      {R"([{"symbol":"A","list":[{"time":1,"price":1,"size":1,"exchangeCode":5}]}])", none},
      {R"([{"symbol":"A","list":[{"time":1,"price":1,"size":1,"type":[]}]}])", none},
      {R"([{"list":[]}])", none},
      {"{}", none},
  };
  for (const auto& c : cases) {
    const PushMessage m = decode("TIME_AND_SALE", c.body);
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << c.body;
    } else {
      // Equality covers the message kind as well as its entries, so a body decoded as another kind
      // also fails.
      EXPECT_EQ(m, PushMessage(push::TimeAndSale{*c.expected})) << c.body;
    }
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
