// The short-locate messages: destinations, the four update types and locate orders.

#include <gtest/gtest.h>

#include <chrono>

#include "dxtrade/push/field_readers.hpp"
#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::as;
using testing::decode;
using testing::is_unknown;

constexpr char kNow[] = "<now>";  // stands for the clock's time text
const std::string kEpoch = "1970-01-01T00:00:00Z";

// The braces below fill the record by position, so these parameters must stay in the order of its
// fields.
ShortLocateRequest request(std::string id, std::string symbol, std::string destination,
                           std::string created, std::optional<ShortLocateQuote> quote,
                           std::int64_t requested, ShortLocateStatus status) {
  return {std::move(id),
          std::move(symbol),
          std::move(destination),
          std::move(created),
          std::move(quote),
          requested,
          status};
}

// Compares with `expected`, where a created_time of kNow must lie between two clock readings.
void expect_request(ShortLocateRequest actual, ShortLocateRequest expected,
                    const std::string& before, const std::string& after, const std::string& what) {
  if (expected.created_time == kNow) {
    // Comparing text works because the timestamps have a fixed width with the largest unit first,
    // so text order is time order. Both bounds are inclusive, since fractions of a second are
    // dropped and all three texts are often equal.
    EXPECT_TRUE(actual.created_time >= before && actual.created_time <= after)
        << what << ": " << actual.created_time;
    // With the checked time replaced, the comparison below still covers the other fields. `actual`
    // is a copy, so the decoded message stays unchanged.
    actual.created_time = expected.created_time;
  }
  EXPECT_EQ(actual, expected) << what;
}

// Uses the formatter with whole-second UTC text, the form in which the decoded times are expected,
// so that the two can be compared as strings.
std::string now() { return format_utc_timestamp(std::chrono::system_clock::now()); }

TEST(PushDecodeShortLocate, Destinations) {
  using List = std::vector<std::string>;
  // A missing list reads as empty, in the object and in the array form, but an explicit null is
  // refused. The outer array holds the fields, not the codes: [["X","Y"]] is one list of two
  // codes, while [["X"],["Y"]] has one element too many.
  const std::pair<std::string, std::optional<List>> cases[] = {
      {R"({"destinationCodes":["A","B"]})", List{"A", "B"}},
      {"{}", List{}},
      {"[]", List{}},
      {R"([["X","Y"]])", List{"X", "Y"}},
      {R"([["X"],["Y"]])", std::nullopt},
      {R"({"destinationCodes":null})", std::nullopt},
      {R"({"destinationCodes":["A",1]})", std::nullopt},
      {"\"A\"", std::nullopt},
  };
  for (const auto& [body, expected] : cases) {
    const PushMessage m = decode("SHORT_LOCATE_DESTINATIONS", body);
    if (!expected) {
      EXPECT_TRUE(is_unknown(m)) << body;
    } else {
      EXPECT_EQ(m, PushMessage(push::ShortLocateDestinations{*expected})) << body;
    }
  }
}

TEST(PushDecodeShortLocate, Update) {
  using S = ShortLocateStatus;
  // Serves as both a missing quote and a refused body, since nullopt converts to either optional
  // type.
  const auto none = std::nullopt;
  struct Case {
    std::string body;
    std::optional<ShortLocateRequest> expected;  // none: Unknown
  };
  // An `id` that is present wins even when empty; a null or missing one gives way to `requestId`.
  // A quote needs an available quantity or a rate: `totalCost` alone or a requested quantity alone
  // makes none. Without a total, it is quantity times rate, so 100 at 0.05 gives 5.0, but a total
  // that was sent stays, as 2.5 does for 100 at 0.02. `ratePerShare` goes before `rate`,
  // `requestedQuantity` before `quantity`, `expiresAt` before `expirationTime`. Times are
  // milliseconds: 2000 is two seconds past the epoch, -500 gives empty text, and a missing
  // creation time gives the clock's.
  const Case cases[] = {
      {R"({"id":"L1","symbol":"XYZ","status":"QUOTED","availableQuantity":100,
           "ratePerShare":0.02,"totalCost":2.5})",
       request("L1", "XYZ", "", kNow, ShortLocateQuote{100, 0.02, 2.5, ""}, 0, S::Quoted)},
      {R"({"requestId":"R7","createdTime":0})", request("R7", "", "", kEpoch, none, 0, S::Pending)},
      {R"({"id":"","requestId":"R7","createdTime":0})",
       request("", "", "", kEpoch, none, 0, S::Pending)},
      {R"({"id":null,"requestId":"R7","createdTime":0})",
       request("R7", "", "", kEpoch, none, 0, S::Pending)},
      {R"(["L1",null,"XYZ",5,null,"D1","FILLED"])",
       request("L1", "XYZ", "D1", kNow, none, 5, S::Accepted)},
      {R"({"symbol":"XYZ"})", none},
      {R"({"id":5})", none},
      {R"({"requestId":7})", none},
      {R"({"id":"L1","quantity":1.5})", none},
      {R"({"id":"L1","message":3})", none},
      {"\"L1\"", none},
      {R"({"id":"L1","quantity":100,"rate":0.05,"createdTime":-500})",
       request("L1", "", "", "", ShortLocateQuote{100, 0.05, 5.0, ""}, 100, S::Pending)},
      {R"({"id":"L1","availableQuantity":50,"createdTime":2000})",
       request("L1", "", "", "1970-01-01T00:00:02Z", ShortLocateQuote{50, 0.0, 0.0, ""}, 0,
               S::Pending)},
      {R"({"id":"L1","totalCost":9,"expiresAt":"x","expirationTime":5,"createdTime":0})",
       request("L1", "", "", kEpoch, none, 0, S::Pending)},
      {R"({"id":"L1","rate":0.05,"ratePerShare":0.03,"requestedQuantity":10,"quantity":20,
           "expiresAt":"soon","expirationTime":5,"createdTime":0})",
       request("L1", "", "", kEpoch, ShortLocateQuote{10, 0.03, 10 * 0.03, "soon"}, 10,
               S::Pending)},
      {R"({"id":"L1","rate":1,"expirationTime":0,"createdTime":0})",
       request("L1", "", "", kEpoch, ShortLocateQuote{0, 1.0, 0.0, kEpoch}, 0, S::Pending)},
  };
  for (const auto& c : cases) {
    // The two readings must enclose the decode, as a missing creation time is filled from the
    // clock while it runs.
    const std::string before = now();
    const PushMessage m = decode("SHORT_LOCATE_UPDATE", c.body);
    const std::string after = now();
    if (!c.expected) {
      EXPECT_TRUE(is_unknown(m)) << c.body;
      // A refused body holds no request to compare, so the case ends here.
      continue;
    }
    expect_request(as<push::ShortLocateUpdate>(m, c.body).request, *c.expected, before, after,
                   c.body);
  }
}

TEST(PushDecodeShortLocate, UpdateStatusesAndTypes) {
  using S = ShortLocateStatus;
  // Several server words fold into one status. REJECTED counts as Failed, while REJECTED_BY_USER
  // counts as Declined. The match is exact, and text that is not recognized, such as "quoted" in
  // lower case or an empty string, falls back to Pending and does not refuse the update.
  const std::pair<std::string, S> statuses[] = {
      {"PENDING", S::Pending},
      {"SUBMITTED", S::Pending},
      {"PROCESSING", S::Pending},
      {"QUOTED", S::Quoted},
      {"OFFER", S::Quoted},
      {"AVAILABLE", S::Quoted},
      {"ACCEPTED", S::Accepted},
      {"FILLED", S::Accepted},
      {"CONFIRMED", S::Accepted},
      {"DECLINED", S::Declined},
      {"REJECTED_BY_USER", S::Declined},
      {"EXPIRED", S::Expired},
      {"TIMEOUT", S::Expired},
      {"FAILED", S::Failed},
      {"REJECTED", S::Failed},
      {"ERROR", S::Failed},
      {"quoted", S::Pending},
      {"", S::Pending},
  };
  for (const auto& [text, status] : statuses) {
    const auto m = decode("SHORT_LOCATE_STATUS", R"({"id":"L","status":")" + text + "\"}");
    EXPECT_EQ(as<push::ShortLocateUpdate>(m, text).request.status, status) << text;
  }
  // The four message types share one result type, and an `id` alone is enough for each of them.
  for (const char* type : {"SHORT_LOCATE_UPDATE", "SHORT_LOCATE_QUOTE", "SHORT_LOCATE_STATUS",
                           "SHORT_LOCATE_REQUEST"}) {
    EXPECT_EQ(as<push::ShortLocateUpdate>(decode(type, R"({"id":"L"})"), type).request.id, "L");
  }
}

TEST(PushDecodeShortLocate, Orders) {
  using S = ShortLocateStatus;
  const auto none = std::nullopt;
  struct Case {
    std::string element;
    std::optional<ShortLocateRequest> expected;  // none: Unknown, saying why
    std::string why = "";
  };
  // An offer quantity above zero makes the quote: 5 without a price gives one with zero rate and
  // total, while 0 gives none even at a price of 9. The creation time differs from the updates: 0
  // and -500 give the clock's time here, not the epoch or empty text. In the first case 2 and 5
  // are milliseconds, so with the fraction dropped both times read as the epoch. The array form
  // may stop early, as [7,"acc","code",1000] does, but must reach `orderId`. The reasons count
  // orders from 1, and a field with no place in the request, such as `accountId`, is still checked
  // for its type.
  const Case cases[] = {
      {R"({"orderId":12345,"state":"LOCATE_OFFER_RECEIVED","symbol":"XYZ","provider":"P1",
           "requestedQuantity":100,"offerQuantity":100,"offerPrice":0.02,"totalPrice":2.0,
           "expiresIn":5,"createdTime":2})",
       request("12345", "XYZ", "P1", kEpoch, ShortLocateQuote{100, 0.02, 2.0, kEpoch}, 100,
               S::Quoted)},
      {R"({"orderId":-7,"state":"LOCATE_FILLED","offerQuantity":0,"offerPrice":9})",
       request("-7", "", "", kNow, none, 0, S::Accepted)},
      {R"({"orderId":1,"state":"CANCELLED","offerQuantity":5,"createdTime":0})",
       request("1", "", "", kNow, ShortLocateQuote{5, 0.0, 0.0, ""}, 0, S::Pending)},
      {R"({"orderId":1,"state":"PRICE_INQUIRED","createdTime":-500})",
       request("1", "", "", kNow, none, 0, S::Pending)},
      {R"({"orderId":1,"state":"LOCATE_OFFER_ACCEPTED","rejectReason":null})",
       request("1", "", "", kNow, none, 0, S::Accepted)},
      {R"({"orderId":1,"state":"REJECTED"})", request("1", "", "", kNow, none, 0, S::Failed)},
      {R"({"orderId":1,"state":"EXPIRED"})", request("1", "", "", kNow, none, 0, S::Expired)},
      {R"([7,"acc","code",1000])",
       request("7", "", "", "1970-01-01T00:00:01Z", none, 0, S::Pending)},
      {R"({"state":"REJECTED"})", none, "locate order 1: missing field `orderId`"},
      {R"({"orderId":"1"})", none,
       "locate order 1: orderId: invalid type: string \"1\", expected i64"},
      {R"({"orderId":1,"provider":null})", none,
       "locate order 1: provider: invalid type: unit value, expected a string"},
      {R"({"orderId":1,"createdTime":null})", none,
       "locate order 1: createdTime: invalid type: unit value, expected i64"},
      {R"({"orderId":1,"accountId":30003})", none,
       "locate order 1: accountId: invalid type: integer `30003`, expected a string"},
      {R"([])", none,
       "locate order 1: invalid length 0, expected struct ShortLocateOrderWire with 15 elements"},
  };
  for (const auto& c : cases) {
    const std::string before = now();
    // The body must be an array of orders, so each element is wrapped in one; the bare object
    // further down is refused.
    const PushMessage m = decode("SHORT_LOCATE_ORDER", "[" + c.element + "]");
    const std::string after = now();
    if (!c.expected) {
      // The middle text is the envelope's account, which is empty because this decode passes none.
      EXPECT_EQ(as<push::Unknown>(m, c.element).unread,
                (push::Unread{update::Data::LocateRequests, "", c.why}))
          << c.element;
      continue;
    }
    const auto& orders = as<push::ShortLocateOrders>(m, c.element).requests;
    // Stops the test on a wrong count, as the next line reads the first element.
    ASSERT_EQ(orders.size(), 1u) << c.element;
    expect_request(orders[0], *c.expected, before, after, c.element);
  }
  // An empty array is a successful read with no orders, unlike an empty MESSAGE body, which
  // becomes Unknown.
  EXPECT_EQ(decode("SHORT_LOCATE_ORDER", "[]"), PushMessage(push::ShortLocateOrders{}));
  EXPECT_TRUE(is_unknown(decode("SHORT_LOCATE_ORDER", R"({"orderId":1})")));
  const auto two = decode("SHORT_LOCATE_ORDER", R"([{"orderId":1},{"orderId":2}])");
  // Two orders in one body must both come through in order; the assertion guards the index used
  // next.
  ASSERT_EQ(as<push::ShortLocateOrders>(two, "two").requests.size(), 2u);
  EXPECT_EQ(as<push::ShortLocateOrders>(two, "two").requests[1].id, "2");
}

}  // namespace
}  // namespace tellaro::dxtrade
