// Model records read from JSON (Parts 1.102, 1.103) and the pretty order writer.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "json/parse.hpp"
#include "json/writer.hpp"
#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/order.hpp"
#include "model/order_json.hpp"
#include "model/position.hpp"

namespace {

using namespace tellaro;

// A parse failure is recorded but not fatal, since a gtest ASSERT cannot be used in a function
// that returns a value. The caller then gets JSON null, so a typo in a test input shows up twice:
// here with the text, and again when the reader under test sees null.
nlohmann::json parsed(std::string_view text) {
  auto v = tellaro::json::parse_json(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? std::move(*v) : nlohmann::json();
}

// One order read from `object_text` through a one-element list.
Result<Order, JsonError> one_order(std::string_view object_text) {
  // The order reader accepts a JSON list and refuses a bare object, so the text is wrapped in
  // brackets. The string_view is turned into a string first because it cannot be joined with +
  // directly.
  auto list = order_from_json_value(parsed("[" + std::string(object_text) + "]"));
  // The reader's error is handed on unchanged, so callers can compare its exact message.
  if (!list) return std::move(list).error();
  EXPECT_EQ(list->size(), 1u);
  return std::move(list->front());
}

// Works on any result type used here. Reading the error of a successful result would be invalid,
// so success gives a fixed text instead, and an unexpected success shows as a plain message
// mismatch.
std::string failure_of(const auto& result) {
  return result.ok() ? std::string("<no failure>") : result.error().message;
}

// ---------------------------------------------------------------------------------- Order

TEST(OrderRead, ObjectForm) {
  // The numeric id 12345 has to come out as the text "12345", while the whole number 100 becomes
  // the double 100.0.
  auto o = one_order("{\"orderId\": 12345, \"quantity\": 100, \"finalStatus\": true}");
  ASSERT_TRUE(o.ok()) << failure_of(o);
  Order expected;
  expected.orderId = "12345";
  expected.quantity = 100.0;
  expected.finalStatus = true;
  // Comparing the whole record also proves that fields absent from the JSON stayed unset.
  EXPECT_EQ(*o, expected);
}

// Covers inputs that must succeed, including those where a value is converted or dropped. An
// expected value of Order{} means the input was accepted and left no trace in the record.
TEST(OrderRead, FieldRules) {
  struct Case {
    const char* object;
    Order expected;
  };
  // Starts from a default order and lets the lambda set a few fields, so a table row names just
  // what differs from an empty record.
  auto with = [](auto set) {
    Order o;
    set(o);
    return o;
  };
  // Id fields take any JSON value as text: 987 gives "987", true gives "true", and an object is
  // written compactly with sorted keys, so b before a in the input comes out as a before b. A
  // quantity that is not a number is dropped without an error. Unknown keys are skipped and names
  // are case-sensitive, so "Account" does not fill account. An empty legs list is stored as an
  // empty list, while null leaves legs unset.
  const Case cases[] = {
      {"{\"orderChainId\": \"987\"}", with([](Order& o) { o.orderChainId = "987"; })},
      {"{\"orderChainId\": 987}", with([](Order& o) { o.orderChainId = "987"; })},
      {"{\"orderChainId\": true}", with([](Order& o) { o.orderChainId = "true"; })},
      {"{\"orderId\": {\"b\": 1, \"a\": [2]}}",
       with([](Order& o) { o.orderId = "{\"a\":[2],\"b\":1}"; })},
      {"{\"quantity\": \"100\"}", Order{}},
      {"{\"quantity\": \"NaN\"}", Order{}},
      {"{\"quantity\": []}", Order{}},
      {"{\"quantity\": null}", Order{}},
      {"{\"limitPrice\": 2.5, \"averagePrice\": -1}", with([](Order& o) {
         // Prices may be negative, and the whole number -1 is widened to a double.
         o.limitPrice = 2.5;
         o.averagePrice = -1.0;
       })},
      {"{\"version\": 3}", with([](Order& o) { o.version = 3; })},
      {"{\"version\": -9223372036854775808}",
       with([](Order& o) { o.version = std::numeric_limits<std::int64_t>::min(); })},
      {"{\"legs\": []}", with([](Order& o) { o.legs.emplace(); })},
      {"{\"legs\": null}", Order{}},
      {"{\"unknown\": {\"a\": [1]}, \"other\": [1, 2], \"x\": \"y\"}", Order{}},
      {"{\"Account\": \"A\"}", Order{}},
      {"{\"instruments\": {\"b\": 1, \"a\": 2}}",
       with([](Order& o) { o.instruments = nlohmann::json::parse("{\"a\": 2, \"b\": 1}"); })},
      {"{\"instruments\": null}", Order{}},
      {"{\"createdTime\": 1700000000000, \"lastFillTime\": null}",
       with([](Order& o) { o.createdTime = 1700000000000; })},
      {"{\"account\": \"A1\", \"side\": \"BUY\", \"rejectReason\": \"\"}", with([](Order& o) {
         // An empty string is a value of its own: rejectReason holds "" here, which differs from
         // an unset field.
         o.account = "A1";
         o.side = "BUY";
         o.rejectReason = "";
       })},
  };
  for (const auto& c : cases) {
    auto o = one_order(c.object);
    // Has to be fatal because the next line dereferences the result. The first bad case therefore
    // ends the test, and the input is printed to identify it.
    ASSERT_TRUE(o.ok()) << c.object << ": " << failure_of(o);
    EXPECT_EQ(*o, c.expected) << c.object;
  }
}

// The two legs use different forms within one list: the first is an object, the second an array
// filled by position. The text "x" given as the first leg's quantity is dropped, as it is for an
// order's quantity.
TEST(OrderRead, Legs) {
  auto o = one_order(
      "{\"legs\": [{\"instrument\": \"AAPL\", \"price\": 1.5, \"quantity\": \"x\"}, "
      "[\"MSFT\", \"OPEN\", 2, 1]]}");
  ASSERT_TRUE(o.ok()) << failure_of(o);
  ASSERT_TRUE(o->legs.has_value());
  ASSERT_EQ(o->legs->size(), 2u);
  // The quantity is left unset here, which is what makes the comparison below check that "x" was
  // dropped.
  OrderLeg first;
  first.instrument = "AAPL";
  first.price = 1.5;
  OrderLeg second;
  second.instrument = "MSFT";
  second.positionEffect = "OPEN";
  second.price = 2.0;
  // The array ["MSFT", "OPEN", 2, 1] fixes the positions: instrument, positionEffect, price,
  // legRatio. The fields after the fourth stay unset.
  second.legRatio = 1.0;
  EXPECT_EQ((*o->legs)[0], first);
  EXPECT_EQ((*o->legs)[1], second);

  // The legs reader nests two levels: the result tells whether reading worked, and the optional
  // inside tells whether there was a list. Null succeeds with no list, whereas [] below succeeds
  // with a list of no legs.
  auto legs = order_legs_from_json_value(parsed("null"));
  ASSERT_TRUE(legs.ok());
  EXPECT_FALSE(legs->has_value());
  legs = order_legs_from_json_value(parsed("[]"));
  ASSERT_TRUE(legs.ok());
  ASSERT_TRUE(legs->has_value());
  EXPECT_TRUE((*legs)->empty());
}

// An order given as an array is filled by position, so 7 in second place becomes orderId "7". A
// short array is valid and leaves the remaining fields unset.
TEST(OrderRead, ArrayForm) {
  auto o = one_order("[\"A1\", 7, \"C\"]");
  ASSERT_TRUE(o.ok()) << failure_of(o);
  Order expected;
  expected.account = "A1";
  expected.orderId = "7";
  expected.orderCode = "C";
  EXPECT_EQ(*o, expected);

  auto empty = one_order("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, Order{});

  std::string full = "[";
  // Builds 28 nulls, the longest array an order accepts. The failure test uses 29 to hit the other
  // side of this limit.
  for (int i = 0; i < 28; ++i) full += i == 0 ? "null" : ", null";
  auto all_null = one_order(full + "]");
  ASSERT_TRUE(all_null.ok()) << failure_of(all_null);
  EXPECT_EQ(*all_null, Order{});
}

// Pins the exact error texts. A change in wording, number format or order of checks breaks these
// rows even if the input is still refused.
TEST(OrderRead, Failures) {
  std::string nulls29 = "[";
  // One element more than the 28 an order can take.
  for (int i = 0; i < 29; ++i) nulls29 += i == 0 ? "null" : ", null";
  nulls29 += "]";
  std::string bad_version_long = "[null, null, null, \"x\"";
  // Four elements are already in the string, so counting from 4 to 28 adds 25 and gives 29 in
  // total. The array is then wrong twice: "x" stands in the version position and the length is
  // over the limit.
  for (int i = 4; i < 29; ++i) bad_version_long += ", null";
  bad_version_long += "]";
  // A leg has eight fields, so nine nulls are one too many.
  std::string legs9 = "{\"legs\": [[null, null, null, null, null, null, null, null, null]]}";

  struct Case {
    const char* list;
    std::string expected;
  };
  // Integer fields are strict where quantities are lenient: version "3" fails, although quantity
  // "100" is merely dropped. A float is refused even when it is whole, and 1e3 is reported as
  // `1000.0`. An integer too large for the field gives "invalid value" instead of "invalid type",
  // as with 9223372036854775808, one above the 64-bit signed maximum. Null is reported as "unit
  // value", and strings are quoted with their escapes.
  const Case cases[] = {
      {"[{\"version\": 1.0}]", "invalid type: floating point `1.0`, expected i64"},
      {"[{\"version\": 1e3}]", "invalid type: floating point `1000.0`, expected i64"},
      {"[{\"version\": \"3\"}]", "invalid type: string \"3\", expected i64"},
      {"[{\"version\": 18446744073709551615}]",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"[{\"version\": 9223372036854775808}]",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"[{\"legCount\": true}]", "invalid type: boolean `true`, expected i64"},
      {"[{\"createdTime\": 1.5}]", "invalid type: floating point `1.5`, expected i64"},
      {"[{\"account\": 42}]", "invalid type: integer `42`, expected a string"},
      {"[{\"account\": -4.5}]", "invalid type: floating point `-4.5`, expected a string"},
      {"[{\"side\": true}]", "invalid type: boolean `true`, expected a string"},
      {"[{\"instrument\": [\"a\"]}]", "invalid type: sequence, expected a string"},
      {"[{\"timeInForce\": {}}]", "invalid type: map, expected a string"},
      {"[{\"finalStatus\": \"true\"}]", "invalid type: string \"true\", expected a boolean"},
      {"[{\"finalStatus\": 1}]", "invalid type: integer `1`, expected a boolean"},
      {"[{\"legs\": {}}]", "invalid type: map, expected a sequence"},
      {"[{\"legs\": \"x\"}]", "invalid type: string \"x\", expected a sequence"},
      {"[{\"legs\": [5]}]", "invalid type: integer `5`, expected struct OrderLeg"},
      {"[{\"legs\": [null]}]", "invalid type: unit value, expected struct OrderLeg"},
      {"[{\"legs\": [{\"instrument\": 1}]}]", "invalid type: integer `1`, expected a string"},
      {"[{\"account\": \"A\"}, \"x\"]", "invalid type: string \"x\", expected struct Order"},
      {"[null]", "invalid type: unit value, expected struct Order"},
      {"[7]", "invalid type: integer `7`, expected struct Order"},
      {"[\"a\\\"b\\n\"]", "invalid type: string \"a\\\"b\\n\", expected struct Order"},
      {"{\"account\": \"A\"}", "invalid type: map, expected a sequence"},
  };
  for (const auto& c : cases) {
    // The input is a complete list here, not a single order, so rows can also test a bad second
    // element or a top level that is no list.
    auto list = order_from_json_value(parsed(c.list));
    EXPECT_EQ(failure_of(list), c.expected) << c.list;
  }
  EXPECT_EQ(failure_of(order_from_json_value(parsed("[" + nulls29 + "]"))),
            "invalid length 29, expected fewer elements in array");
  // The type error wins over the length error, which shows that elements are checked in sequence
  // before the surplus one is reported.
  EXPECT_EQ(failure_of(order_from_json_value(parsed("[" + bad_version_long + "]"))),
            "invalid type: string \"x\", expected i64");
  EXPECT_EQ(failure_of(order_from_json_value(parsed("[" + legs9 + "]"))),
            "invalid length 9, expected fewer elements in array");
  // Called directly, the legs reader gives the same message as when it runs as part of an order.
  EXPECT_EQ(failure_of(order_legs_from_json_value(parsed("{}"))),
            "invalid type: map, expected a sequence");
  EXPECT_EQ(failure_of(order_legs_from_json_value(parsed("3"))),
            "invalid type: integer `3`, expected a sequence");
}

TEST(OrderRead, ListKeepsOrder) {
  // The object and array forms may be mixed in one list. The empty array becomes an empty order
  // and keeps its place instead of being skipped.
  auto list = order_from_json_value(parsed("[{\"orderId\": 1}, {\"orderId\": 2}, []]"));
  ASSERT_TRUE(list.ok());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].orderId, "1");
  EXPECT_EQ((*list)[1].orderId, "2");
  EXPECT_EQ((*list)[2], Order{});
  auto empty = order_from_json_value(parsed("[]"));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
}

// ---------------------------------------------------------------------------------- pretty order

const char* const kOneFieldOrder =
    "{\n"
    "  \"account\": \"A1\",\n"
    "  \"orderId\": null,\n"
    "  \"orderCode\": null,\n"
    "  \"version\": null,\n"
    "  \"clientOrderId\": null,\n"
    "  \"actionCode\": null,\n"
    "  \"legCount\": null,\n"
    "  \"type\": null,\n"
    "  \"instrument\": null,\n"
    "  \"status\": null,\n"
    "  \"finalStatus\": null,\n"
    "  \"side\": null,\n"
    "  \"tif\": null,\n"
    "  \"legs\": null,\n"
    "  \"issueTime\": null,\n"
    "  \"transactionTime\": null,\n"
    "  \"orderChainId\": null,\n"
    "  \"quantity\": null,\n"
    "  \"limitPrice\": null,\n"
    "  \"averagePrice\": null,\n"
    "  \"filledQuantity\": null,\n"
    "  \"remainingQuantity\": null,\n"
    "  \"rejectReason\": null,\n"
    "  \"timeInForce\": null\n"
    "}";

// The pretty form has a fixed set of keys in a fixed sequence, and unset fields are written as
// null instead of being left out.
TEST(OrderPretty, OneField) {
  Order o;
  o.account = "A1";
  // This field and the instruments below are set on purpose, although the writer leaves them out.
  // If either leaked into the output, the text comparison would fail.
  o.createdTime = 5;
  o.instruments = nlohmann::json::array({1});
  std::string out;
  write_order_pretty_json(out, o);
  EXPECT_EQ(out, kOneFieldOrder);
  EXPECT_EQ(out.find("createdTime"), std::string::npos);
  std::size_t keys = 0;
  // Counts keys by looking for a closing quote followed by a colon and a space. This works because
  // the sole string value, "A1", does not contain that sequence.
  for (std::size_t p = out.find("\": "); p != std::string::npos; p = out.find("\": ", p + 1)) {
    ++keys;
  }
  // Fewer than the 28 positions the reader accepts, because some fields are read but not written.
  EXPECT_EQ(keys, 24u);
}

// Covers number and string formatting: a whole double keeps its decimal part, so 100 becomes
// 100.0, and a quote and a tab inside a string are escaped.
TEST(OrderPretty, WithLegAndValues) {
  Order o;
  o.version = -2;
  o.finalStatus = false;
  o.quantity = 100;
  // JSON has no form for NaN or infinity, so both this price and the average price come out as
  // null and look the same as unset ones.
  o.limitPrice = std::numeric_limits<double>::quiet_NaN();
  o.averagePrice = std::numeric_limits<double>::infinity();
  // Large values switch to exponent form with an explicit plus sign, 1e+21.
  o.filledQuantity = 1e21;
  // Negative zero keeps its sign and is written as -0.0.
  o.remainingQuantity = -0.0;
  o.side = "B\"UY\t";
  OrderLeg leg;
  leg.instrument = "AAPL";
  leg.price = 0.5;
  // A leg follows the same rule as the order: all eight of its keys appear, with null for the
  // unset ones, indented two levels deeper than the order's own keys.
  o.legs = std::vector<OrderLeg>{leg};
  std::string out;
  write_order_pretty_json(out, o);
  const std::string expected =
      "{\n"
      "  \"account\": null,\n"
      "  \"orderId\": null,\n"
      "  \"orderCode\": null,\n"
      "  \"version\": -2,\n"
      "  \"clientOrderId\": null,\n"
      "  \"actionCode\": null,\n"
      "  \"legCount\": null,\n"
      "  \"type\": null,\n"
      "  \"instrument\": null,\n"
      "  \"status\": null,\n"
      "  \"finalStatus\": false,\n"
      "  \"side\": \"B\\\"UY\\t\",\n"
      "  \"tif\": null,\n"
      "  \"legs\": [\n"
      "    {\n"
      "      \"instrument\": \"AAPL\",\n"
      "      \"positionEffect\": null,\n"
      "      \"price\": 0.5,\n"
      "      \"legRatio\": null,\n"
      "      \"quantity\": null,\n"
      "      \"filledQuantity\": null,\n"
      "      \"remainingQuantity\": null,\n"
      "      \"averagePrice\": null\n"
      "    }\n"
      "  ],\n"
      "  \"issueTime\": null,\n"
      "  \"transactionTime\": null,\n"
      "  \"orderChainId\": null,\n"
      "  \"quantity\": 100.0,\n"
      "  \"limitPrice\": null,\n"
      "  \"averagePrice\": null,\n"
      "  \"filledQuantity\": 1e+21,\n"
      "  \"remainingQuantity\": -0.0,\n"
      "  \"rejectReason\": null,\n"
      "  \"timeInForce\": null\n"
      "}";
  EXPECT_EQ(out, expected);

  // An empty list stays on one line as [] and is not written as null, which keeps it distinct from
  // an order without legs.
  o.legs = std::vector<OrderLeg>{};
  out.clear();
  write_order_pretty_json(out, o);
  EXPECT_NE(out.find("  \"legs\": [],\n"), std::string::npos);
}

// Uses the overload that takes a writer. The writer supplies the comma, line break and indentation
// between elements, so the order writer must continue at the current depth instead of assuming it
// is at the top.
TEST(OrderPretty, AsArrayElementsAndAtDepth) {
  Order a;
  a.account = "A1";
  std::string out;
  json::PrettyWriter w(out);
  w.begin_array();
  write_order_pretty_json(w, a);
  write_order_pretty_json(w, a);
  w.end_array();
  std::string indented = kOneFieldOrder;
  // Derives the nested text from the top-level one by adding two spaces after each line break. The
  // first line gets none, since no break precedes it, so the expected array text adds that indent
  // itself.
  for (std::size_t p = indented.find('\n'); p != std::string::npos;
       p = indented.find('\n', p + 1)) {
    // The search resumes just after the break, at the inserted spaces, so it moves on to the next
    // line and does not loop.
    indented.insert(p + 1, "  ");
  }
  EXPECT_EQ(out, "[\n  " + indented + ",\n  " + indented + "\n]");

  std::string at_one;
  // With depth 1 the text matches a nested element, including the first brace without an indent.
  // The caller has to place that brace.
  write_order_pretty_json(at_one, a, 1);
  EXPECT_EQ(at_one, indented);
}

TEST(OrderPretty, ReadsBack) {
  // Sets only fields the pretty writer emits, because a createdTime, for example, would be lost on
  // the way. The id 5 turns into text at the first read and stays text from then on, and 0.1 must
  // survive as the same double.
  auto list = order_from_json_value(
      parsed("[{\"account\": \"A\", \"orderId\": 5, \"version\": 2, \"legs\": [{\"price\": 1}], "
             "\"quantity\": 0.1, \"finalStatus\": true, \"timeInForce\": \"DAY\"}]"));
  ASSERT_TRUE(list.ok());
  std::string out;
  write_order_pretty_json(out, list->front());
  // The output is a single object, so it needs brackets again before the list reader accepts it.
  // The nulls in it are read back as unset fields.
  auto again = order_from_json_value(parsed("[" + out + "]"));
  ASSERT_TRUE(again.ok()) << failure_of(again);
  EXPECT_EQ(again->front(), list->front());
}

// ---------------------------------------------------------------------------------- Position

TEST(PositionRead, Cases) {
  // The nested key converts a numeric instrumentId to text in the same way as an order id.
  auto p = position_from_json_value(
      parsed("{\"positionKey\": {\"instrumentId\": 12345, \"positionCode\": \"PC\"}}"));
  ASSERT_TRUE(p.ok()) << failure_of(p);
  Position expected;
  expected.positionKey = PositionKey{"12345", "PC"};
  EXPECT_EQ(*p, expected);

  // A null key leaves positionKey unset and does not create an empty key.
  p = position_from_json_value(parsed("{\"positionKey\": null, \"quantity\": 5, \"time\": 7}"));
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE(p->positionKey.has_value());
  EXPECT_EQ(p->quantity, 5.0);
  EXPECT_EQ(p->time, 7);

  // The array form works on both levels: the outer array fills the position, and ["1"] in third
  // place fills the key, leaving its positionCode unset. All 14 positions are used, so a field
  // inserted in the middle would shift the checks below.
  p = position_from_json_value(parsed(
      "[\"u\", \"acc\", [\"1\"], 1, 2, 3, 4, 0.5, 10, 11, \"me\", {\"p\": 1}, 2.5, \"AAPL\"]"));
  ASSERT_TRUE(p.ok()) << failure_of(p);
  EXPECT_EQ(p->uid, "u");
  EXPECT_EQ(p->positionKey, (PositionKey{"1", std::nullopt}));
  EXPECT_EQ(p->marginRate, 0.5);
  EXPECT_EQ(p->modifiedTime, 11);
  // takeProfit and stopLoss keep whatever JSON they are given, here an object and a plain number.
  EXPECT_EQ(p->takeProfit, nlohmann::json::parse("{\"p\": 1}"));
  EXPECT_EQ(p->stopLoss, nlohmann::json(2.5));
  EXPECT_EQ(p->symbol, "AAPL");

  struct Case {
    const char* input;
    const char* expected;
  };
  // Positions are stricter than orders about numbers: a quantity of "12" is an error here, while
  // an order drops it. Inside the key, positionCode must be a string even though instrumentId
  // accepts other types. The last row has 15 elements, one above the limit.
  const Case failures[] = {
      {"{\"positionKey\": \"x\"}", "invalid type: string \"x\", expected struct PositionKey"},
      {"{\"time\": 1.5}", "invalid type: floating point `1.5`, expected i64"},
      {"{\"quantity\": \"12\"}", "invalid type: string \"12\", expected f64"},
      {"{\"cost\": true}", "invalid type: boolean `true`, expected f64"},
      {"{\"uid\": 1}", "invalid type: integer `1`, expected a string"},
      {"{\"positionKey\": {\"positionCode\": 5}}", "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: unit value, expected struct Position"},
      {"5", "invalid type: integer `5`, expected struct Position"},
      {"[null, null, null, null, null, null, null, null, null, null, null, null, null, null, "
       "null]",
       "invalid length 15, expected fewer elements in array"},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(failure_of(position_from_json_value(parsed(c.input))), c.expected) << c.input;
  }
}

TEST(PositionKeyRead, Cases) {
  // Null is a success without a key, whereas [] further down is a success with a key whose two
  // fields are unset.
  auto k = position_key_from_json_value(parsed("null"));
  ASSERT_TRUE(k.ok());
  EXPECT_FALSE(k->has_value());
  k = position_key_from_json_value(parsed("{\"instrumentId\": true}"));
  ASSERT_TRUE(k.ok());
  // The first star opens the result and the second the optional inside it.
  EXPECT_EQ(**k, (PositionKey{"true", std::nullopt}));
  k = position_key_from_json_value(parsed("[]"));
  ASSERT_TRUE(k.ok());
  EXPECT_EQ(**k, PositionKey{});
  EXPECT_EQ(failure_of(position_key_from_json_value(parsed("\"x\""))),
            "invalid type: string \"x\", expected struct PositionKey");
  // A key has two fields, so the third element is refused, although the first two are valid.
  EXPECT_EQ(failure_of(position_key_from_json_value(parsed("[1, \"c\", 3]"))),
            "invalid length 3, expected fewer elements in array");
}

// ---------------------------------------------------------------------------------- Instrument

TEST(InstrumentRead, Cases) {
  // Mixes conversions in one record: id 42 becomes text, pipsSize 1 becomes a double, and the
  // unknown key "extra" is skipped along with its nested content.
  auto i = instrument_from_json_value(parsed(
      "{\"id\": 42, \"symbol\": \"AAPL\", \"precision\": 2, \"pipsSize\": 1, \"open\": true, "
      "\"additionalFields\": {\"a\": \"1\", \"b\": \"\"}, \"extra\": [1, {\"x\": null}]}"));
  ASSERT_TRUE(i.ok()) << failure_of(i);
  Instrument expected;
  expected.id = "42";
  expected.symbol = "AAPL";
  expected.precision = 2;
  expected.pipsSize = 1.0;
  expected.open = true;
  // An entry with an empty value stays in the map and is not treated as missing.
  expected.additionalFields = std::unordered_map<std::string, std::string>{{"a", "1"}, {"b", ""}};
  EXPECT_EQ(*i, expected);

  i = instrument_from_json_value(parsed("{\"id\": \"42\", \"open\": null}"));
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(i->id, "42");
  EXPECT_FALSE(i->open.has_value());
  // -2147483648 is the lowest 32-bit value and must still be accepted.
  i = instrument_from_json_value(parsed("{\"id\": true, \"precision\": -2147483648}"));
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(i->id, "true");
  EXPECT_EQ(i->precision, std::numeric_limits<std::int32_t>::min());

  struct Case {
    const char* input;
    const char* expected;
  };
  // 3000000000 would fit in 64 bits but is above the 32-bit maximum of 2147483647, so it is a bad
  // value and not a bad type. In additionalFields one entry that is not a string makes the whole
  // instrument fail.
  const Case failures[] = {
      {"{\"precision\": 3000000000}", "invalid value: integer `3000000000`, expected i32"},
      {"{\"precision\": -3000000000}", "invalid value: integer `-3000000000`, expected i32"},
      {"{\"quantityPrecision\": 1.0}", "invalid type: floating point `1.0`, expected i32"},
      {"{\"additionalFields\": {\"a\": \"1\", \"b\": true}}",
       "invalid type: boolean `true`, expected a string"},
      {"{\"additionalFields\": [\"a\"]}", "invalid type: sequence, expected a map"},
      {"{\"open\": 1}", "invalid type: integer `1`, expected a boolean"},
      {"{\"lotSize\": \"100\"}", "invalid type: string \"100\", expected f64"},
      {"\"AAPL\"", "invalid type: string \"AAPL\", expected struct Instrument"},
      {"null", "invalid type: unit value, expected struct Instrument"},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(failure_of(instrument_from_json_value(parsed(c.input))), c.expected) << c.input;
  }
}

// Reads straight from text, without a parsed JSON value in between. Duplicate keys can therefore
// still be seen, and error messages gain a line and column.
TEST(InstrumentRead, FromText) {
  // A repeated unknown key is harmless, and within additionalFields the last entry wins, so "a"
  // ends up as "2". Whitespace around the object is allowed.
  auto i = instrument_from_json_text(
      "  {\"id\": 42, \"symbol\": \"AAPL\", \"junk\": {\"k\": [1, 2, {\"k\": 3}]},\n"
      "   \"junk\": 1, \"additionalFields\": {\"a\": \"1\", \"a\": \"2\"}}\n\t ");
  ASSERT_TRUE(i.ok()) << failure_of(i);
  EXPECT_EQ(i->id, "42");
  EXPECT_EQ(i->symbol, "AAPL");
  EXPECT_EQ(i->additionalFields, (std::unordered_map<std::string, std::string>{{"a", "2"}}));

  // Gives the same sorted compact text for an object id as the route through parsed JSON does for
  // an order.
  i = instrument_from_json_text("{\"id\": {\"b\": 1, \"a\": [true]}}");
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(i->id, "{\"a\":[true],\"b\":1}");

  i = instrument_from_json_text("[\"7\", \"S\"]");
  ASSERT_TRUE(i.ok());
  EXPECT_EQ(i->id, "7");
  EXPECT_EQ(i->symbol, "S");

  struct Case {
    const char* input;
    const char* expected;
  };
  // Columns count from 1 and mark where reading stopped. A repeated known field is reported at the
  // closing quote of the second key: in the first row that quote is character 33. The array of 18
  // nulls fails at column 104, where the eighteenth begins, since an instrument has 17 positions.
  // Here the surplus counts as trailing characters, not as an invalid length. Empty input is
  // reported at column 0.
  const Case failures[] = {
      {"{\"id\": 1, \"symbol\": \"A\", \"symbol\": \"B\"}",
       "duplicate field `symbol` at line 1 column 33"},
      {"{\n  \"id\": 1,\n  \"id\": 2\n}", "duplicate field `id` at line 3 column 6"},
      {"{\"id\": 1} x", "trailing characters at line 1 column 11"},
      {"{\"id\": 1}}", "trailing characters at line 1 column 10"},
      {"[null, null, null, null, null, null, null, null, null, null, null, null, null, null, "
       "null, null, null, null]",
       "trailing characters at line 1 column 104"},
      {"\"x\"", "invalid type: string \"x\", expected struct Instrument at line 1 column 3"},
      {"{\"precision\": 3000000000}",
       "invalid value: integer `3000000000`, expected i32 at line 1 column 24"},
      {"{\"symbol\": 5}", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {"{\"id\": [1,}", "expected value at line 1 column 11"},
      {"{\"id\": tru}", "expected ident at line 1 column 11"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"{\"id\": 1", "EOF while parsing an object at line 1 column 8"},
  };
  for (const auto& c : failures) {
    EXPECT_EQ(failure_of(instrument_from_json_text(c.input)), c.expected) << c.input;
  }
}

// ---------------------------------------------------------------------------------- AccountMetrics

TEST(AccountMetricsRead, Cases) {
  // Null means that no metrics were given, which is a success with nothing inside.
  auto m = account_metrics_from_json_value(parsed("null"));
  ASSERT_TRUE(m.ok());
  EXPECT_FALSE(m->has_value());

  // Each of the twelve positions has a different number, so two swapped fields would be noticed.
  m = account_metrics_from_json_value(parsed("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12.5]"));
  ASSERT_TRUE(m.ok()) << failure_of(m);
  // This reference points into m, so it is used before m is assigned again further down.
  const AccountMetrics& all = **m;
  EXPECT_EQ(all.availableFunds, 1.0);
  EXPECT_EQ(all.openPl, 2.0);
  EXPECT_EQ(all.equity, 3.0);
  EXPECT_EQ(all.initialMargin, 4.0);
  EXPECT_EQ(all.maintenanceMargin, 5.0);
  EXPECT_EQ(all.netLiquidation, 6.0);
  EXPECT_EQ(all.cashWithoutLoan, 7.0);
  EXPECT_EQ(all.stockBuyingPower, 8.0);
  EXPECT_EQ(all.settledFunds, 9.0);
  EXPECT_EQ(all.dayClosedPl, 10.0);
  EXPECT_EQ(all.dayNetPl, 11.0);
  EXPECT_EQ(all.dayOpenPl, 12.5);

  // A one-element array fills the first field and leaves the other eleven unset.
  m = account_metrics_from_json_value(parsed("[100]"));
  ASSERT_TRUE(m.ok());
  AccountMetrics one;
  one.availableFunds = 100.0;
  EXPECT_EQ(**m, one);

  // A null member and an unknown one both leave the record as if they were absent.
  m = account_metrics_from_json_value(parsed("{\"equity\": -5.5, \"openPl\": null, \"x\": 1}"));
  ASSERT_TRUE(m.ok());
  AccountMetrics eq;
  eq.equity = -5.5;
  EXPECT_EQ(**m, eq);

  // Thirteen numbers are one more than the twelve fields.
  EXPECT_EQ(failure_of(account_metrics_from_json_value(
                parsed("[1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13]"))),
            "invalid length 13, expected fewer elements in array");
  EXPECT_EQ(failure_of(account_metrics_from_json_value(parsed("{\"equity\": \"5\"}"))),
            "invalid type: string \"5\", expected f64");
  EXPECT_EQ(failure_of(account_metrics_from_json_value(parsed("\"x\""))),
            "invalid type: string \"x\", expected struct AccountMetrics");
  EXPECT_EQ(failure_of(account_metrics_from_json_value(parsed("true"))),
            "invalid type: boolean `true`, expected struct AccountMetrics");
}

}  // namespace
