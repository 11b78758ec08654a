/*
 * Covers the path of an order from ticket to server: a ticket is checked and turned into a JSON
 * body, a request id is derived from a UUID, and the broker posts that one body twice, first as a
 * pre-check and then as the order. The early tests call the payload and id functions directly with
 * fixed inputs. The later ones go through the broker against a simulated server and read the
 * recorded requests along with the log on stderr. A refused ticket must stop before the first
 * request, whereas a failed pre-check must not stop the order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>

#include "dxtrade/order_payload.hpp"
#include "dxtrade/request_id.hpp"
#include "dxtrade_rest_test_support.hpp"

namespace tellaro::dxtrade {
namespace {

using test::program_headers;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fills the ticket by position, so it depends on the member order of OrderTicket. Both prices, the
// position effect and the instrument id are left unset; tests that need them change the returned
// copy.
OrderTicket ticket(std::string side, double quantity, std::string type = "MARKET") {
  return {"AAPL",       std::move(side), std::move(type), quantity,    std::nullopt,
          std::nullopt, "DAY",           std::nullopt,    std::nullopt};
}

// The side alone decides the sign of the quantity, whatever sign the ticket carries: BUY of -100
// is sent as 100 and SELL of 100 as -100. Nonzero whole quantities are written as integers, while
// fractions and zero stay floating point, which is why a zero sell appears as -0.0. Bodies are
// compared as text, so key order counts too.
TEST(OrderPayload, BodyRules) {
  struct Case {
    const char* name;
    OrderTicket t;
    std::optional<std::string> route;
    std::string account;
    const char* body;
  };
  // Works on its own copy and returns it, which lets a row adjust a ticket inside the initializer.
  auto with = [](OrderTicket t, auto change) {
    change(t);
    return t;
  };
  const std::vector<Case> cases = {
      {"sell is negative", ticket("SELL", 100), std::nullopt, "ACC1",
       R"({"accountId":"ACC1","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-100,"requestId":"RID","timeInForce":"DAY"})"},
      {"buy of a negative quantity is positive", ticket("BUY", -100), std::nullopt, "",
       R"({"accountId":"","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":100,"requestId":"RID","timeInForce":"DAY"})"},
      {"fraction", ticket("SELL", 2.5), std::nullopt, "A",
       R"({"accountId":"A","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-2.5,"requestId":"RID","timeInForce":"DAY"})"},
      {"zero buy", ticket("BUY", 0), std::nullopt, "A",
       R"({"accountId":"A","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"MARKET","quantity":0.0,"requestId":"RID","timeInForce":"DAY"})"},
      {"zero sell", ticket("SELL", 0), std::nullopt, "A",
       R"({"accountId":"A","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"SELL","orderType":"MARKET","quantity":-0.0,"requestId":"RID","timeInForce":"DAY"})"},
      {"limit keeps only the limit price",
       with(ticket("BUY", 1, "LIMIT"),
            [](OrderTicket& t) {
              // Prices are written as floating point even when whole, so 150 becomes 150.0. The
              // stop price set next is dropped, because the LIMIT type uses only the limit.
              t.limit_price = 150;
              t.stop_price = 140;
            }),
       std::string("SMART"), "A",
       R"({"accountId":"A","additionalParameters":{"DXBRO_ROUTING":"SMART"},"legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":150.0,"orderSide":"BUY","orderType":"LIMIT","quantity":1,"requestId":"RID","timeInForce":"DAY"})"},
      {"stop limit keeps both, every key in byte order",
       with(ticket("BUY", 1, "STOP_LIMIT"),
            [](OrderTicket& t) {
              t.limit_price = 150.25;
              t.stop_price = 140;
              // An empty position effect is sent as it is; OPENING stands in only when none is
              // set. The empty route below likewise still produces its key, whereas an absent
              // route leaves additionalParameters out.
              t.position_effect = "";
              t.instrument_id = "+7";
            }),
       std::string(""), "A",
       R"({"accountId":"A","additionalParameters":{"DXBRO_ROUTING":""},"legs":[{"instrumentId":7,"positionEffect":"","ratioQuantity":1,"symbol":"AAPL"}],"limitPrice":150.25,"orderSide":"BUY","orderType":"STOP_LIMIT","quantity":1,"requestId":"RID","stopPrice":140.0,"timeInForce":"DAY"})"},
      {"stop market keeps only the stop price",
       with(ticket("BUY", 1, "STOP_MARKET"),
            [](OrderTicket& t) {
              t.limit_price = 1;
              t.stop_price = 2;
            }),
       std::nullopt, "A",
       R"({"accountId":"A","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"STOP_MARKET","quantity":1,"requestId":"RID","stopPrice":2.0,"timeInForce":"DAY"})"},
      {"lower-case limit sends no price",
       with(ticket("BUY", 1, "limit"),
            [](OrderTicket& t) {
              // Order types are matched with regard to case. "limit" passes through unchanged but
              // is not recognised as a priced type, so the price is silently left out.
              t.limit_price = 1;
              // An id that does not parse removes the instrumentId key and does not refuse the
              // order.
              t.instrument_id = "12a";
            }),
       std::nullopt, "A",
       R"({"accountId":"A","legs":[{"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"}],"orderSide":"BUY","orderType":"limit","quantity":1,"requestId":"RID","timeInForce":"DAY"})"},
  };
  for (const auto& c : cases) {
    auto body = order_payload(c.t, c.account, c.route, "RID");
    ASSERT_TRUE(body.ok()) << c.name << ": " << body.error().display();
    EXPECT_EQ(*body, c.body) << c.name;
  }
}

TEST(OrderPayload, InstrumentIdReadsOnlySignedDecimalIntegers) {
  // One optional sign followed by digits is accepted, with no spaces or fraction. Both ends of the
  // 64-bit range parse, and one past the top gives no value instead of wrapping.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"12345", 12345},
      {"+7", 7},
      {"-3", -3},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"12a", std::nullopt},
      {"1.0", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"+-3", std::nullopt},
      {"--3", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_instrument_id(text), expected) << text;
}

TEST(OrderPayload, RefusesWhatWouldGoOutWrong) {
  struct Case {
    OrderTicket t;
    const char* display;
  };
  // STOP_LIMIT sends both prices, so either can be the bad one while the other stays valid.
  auto priced = [](std::optional<double> limit, std::optional<double> stop) {
    OrderTicket t = ticket("BUY", 1, "STOP_LIMIT");
    t.limit_price = limit;
    t.stop_price = stop;
    return t;
  };
  // The side must match exactly, including case. The 9.3e18 row is finite but above 2^63, about
  // 9.22e18, so it could not be written as a signed 64-bit integer.
  const std::vector<Case> cases = {
      {ticket("sell", 100), R"(IO error: Order refused: side must be "BUY" or "SELL", not "sell")"},
      {ticket("", 100), R"(IO error: Order refused: side must be "BUY" or "SELL", not "")"},
      {ticket("BUY", kNaN), "IO error: Order refused: quantity must be a finite number"},
      {ticket("SELL", -kInf), "IO error: Order refused: quantity must be a finite number"},
      {ticket("BUY", 9.3e18), "IO error: Order refused: quantity is too large to send"},
      {priced(kNaN, 1), "IO error: Order refused: limit price must be a finite number"},
      {priced(1, kInf), "IO error: Order refused: stop price must be a finite number"},
  };
  for (const auto& c : cases) {
    auto body = order_payload(c.t, "A", std::nullopt, "RID");
    ASSERT_FALSE(body.ok()) << c.display;
    EXPECT_EQ(body.error().display(), c.display);
  }
  // The largest whole quantity below 2^63 still goes out as an integer.
  auto big = order_payload(ticket("SELL", 9223372036854774784.0), "A", std::nullopt, "RID");
  // Doubles just below 2^63 are 1024 apart, so 2^63 - 1024 = 9223372036854774784 is the last one
  // that fits.
  ASSERT_TRUE(big.ok());
  // The comma in the searched text makes sure the digits end there, with no fraction or exponent
  // after them.
  EXPECT_NE(big->find("\"quantity\":-9223372036854774784,"), std::string::npos) << *big;
}

TEST(RequestId, NumberAndUuidForms) {
  // The expected numbers agree with reading the UUID as a 128-bit integer, most significant byte
  // first, taking it modulo 9000 and adding 1000. All ones leaves 7455 and gives 8455; the
  // counting bytes leave 4215 and give 5215. Results thus stay within 1000 to 9999.
  EXPECT_EQ(request_number(Uuid{}), 1000);
  Uuid ones;
  ones.fill(0xFF);
  EXPECT_EQ(request_number(ones), 8455);
  // Unlike all zeros or all ones, these bytes give a different number when read in reverse, so
  // they pin the byte order.
  const Uuid counting{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                      0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  EXPECT_EQ(request_number(counting), 5215);
  EXPECT_EQ(uuid_text(counting), "01234567-89ab-cdef-0123-456789abcdef");

  // The fixed 4 is the version digit, and the digit limited to 8, 9, a or b carries the variant
  // bits.
  const std::regex v4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::regex order_id("gwt-uid-[1-9][0-9]{3}-TRK");
  // Random bits would fit the version and variant pattern by chance once in 64 draws, so a single
  // draw would prove little.
  for (int i = 0; i < 50; ++i) {
    EXPECT_TRUE(std::regex_match(uuid_text(random_uuid_v4()), v4));
    EXPECT_TRUE(std::regex_match(order_request_id("TRK"), order_id));
  }
}

class PlaceOrderTest : public test::SimFixture {
 protected:
  // Places the same limit order each time, varying only the side, so a test can turn a valid order
  // into a refused one.
  Result<std::string> place(DxTradeBroker& dx, const std::string& side = "BUY") {
    return dx.place_order("AAPL", side, "LIMIT", 10, 187.5, std::nullopt, "GTC", std::nullopt,
                          std::string("10001"));
  }
};

TEST_F(PlaceOrderTest, PreCheckThenOrderWithOneHeaderListAndBody) {
  // The broker shares this jar, so the cookie must show up in the header lists compared below.
  jar_->jar = {{"S", "1"}};
  auto dx = broker("ACC1", "SMART");
  testing::internal::CaptureStderr();
  auto reply = place(*dx);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.ok()) << reply.error().display();

  const auto check = only_request("/api/prospectiveMetrics/orders/single");
  const auto order = only_request("/api/orders/single");
  EXPECT_EQ(check.method, "POST");
  EXPECT_EQ(order.method, "POST");
  // Equal bodies mean that the request id is generated once and shared; building the payload
  // separately for each request would give the two different ids.
  EXPECT_EQ(check.body, order.body);
  EXPECT_EQ(program_headers(check), test::api_list(sim_.base_url(), "CSRF1", "TRK1", "S=1"));
  EXPECT_EQ(program_headers(order), program_headers(check));
  EXPECT_EQ(order.header_values("Content-Type"),
            std::vector<std::string>{"application/json; charset=UTF-8"});

  // The pattern must match the entire body, and it captures the request id because that is random.
  // The simulator's reply carries the same id, which lets the next check predict the returned text
  // exactly.
  const std::regex body(
      R"re(\{"accountId":"ACC1","additionalParameters":\{"DXBRO_ROUTING":"SMART"\},"legs":\[\{"instrumentId":10001,"positionEffect":"OPENING","ratioQuantity":1,"symbol":"AAPL"\}\],"limitPrice":187\.5,"orderSide":"BUY","orderType":"LIMIT","quantity":10,"requestId":"(gwt-uid-[1-9][0-9]{3}-TRK1)","timeInForce":"GTC"\})re");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(order.body, m, body)) << order.body;
  EXPECT_EQ(*reply, R"({"orderId":60001,"requestId":")" + m[1].str() + "\"}");

  const std::string base = sim_.base_url();
  EXPECT_EQ(
      err, "[order] POST " + base +
               "/api/prospectiveMetrics/orders/single (pre-check)\n"
               "[order] pre-check: resultingBP=335112.73, estimatedBPEffect=-1748.7500, PDT=false\n"
               "[order] POST " +
               base + "/api/orders/single (order)\n");
  // The body is not written to the log.
  EXPECT_EQ(err.find("DXBRO_ROUTING"), std::string::npos);
}

// Whatever the pre-check answers, the order follows and succeeds; only the second log line
// changes.
TEST_F(PlaceOrderTest, PreCheckOnlyInforms) {
  // Longer than the 500 characters of a reply that the log keeps. The limit counts characters, not
  // bytes: a two-byte letter plus 499 x's fits. Escaping may lengthen the result: 498 x's, a
  // newline and an escape character fill the 500, then print as more.
  const std::string long_text(600, 'x');
  struct Case {
    sim::Reply reply;
    std::string line;
  };
  const std::string base = sim_.base_url();
  // Buying power is printed with two decimals and the estimated effect with four. A missing or
  // non-numeric effect becomes 0.0000 and a missing day-trader flag becomes false. If resultingBP
  // itself is not a number, or the body is not JSON, the line shows the reply text instead. An
  // error status is logged with the URL and code but without its body.
  const std::vector<Case> cases = {
      {sim::Reply::text("boom", 500), "[order] pre-check failed (continuing): " + base +
                                          "/api/prospectiveMetrics/orders/single: status code 500"},
      {sim::Reply::text(R"({"resultingBP":1.5})", 200, "application/json"),
       "[order] pre-check: resultingBP=1.50, estimatedBPEffect=0.0000, PDT=false"},
      {sim::Reply::text(
           R"({"resultingBP":100,"estimatedBPEffect":"x","metrics":{"potentialDayTrader":true}})",
           200, "application/json"),
       "[order] pre-check: resultingBP=100.00, estimatedBPEffect=0.0000, PDT=true"},
      {sim::Reply::text(R"({"resultingBP":"100"})", 200, "application/json"),
       R"([order] pre-check response: {"resultingBP":"100"})"},
      {sim::Reply::text("", 200, ""), "[order] pre-check response: "},
      {sim::Reply::text("\xc3\xa9" + long_text, 200),
       "[order] pre-check response: \xc3\xa9" + long_text.substr(0, 499)},
      // The server's control characters are escaped after the excerpt is cut.
      {sim::Reply::text(long_text.substr(0, 498) + "\n\x1b[0m", 200),
       "[order] pre-check response: " + long_text.substr(0, 498) + "\\n\\x1b"},
      {sim::Reply::text("a\r\nFORGED\x7f\xc2\x9b", 200),
       "[order] pre-check response: a\\r\\nFORGED\\x7f\\u009b"},
  };
  auto dx = broker();
  for (const auto& c : cases) {
    sim_.route("POST", "/api/prospectiveMetrics/orders/single", c.reply);
    testing::internal::CaptureStderr();
    auto reply = place(*dx);
    const auto lines = test::lines_of(testing::internal::GetCapturedStderr());
    EXPECT_TRUE(reply.ok());
    // The lines are the pre-check announcement, its outcome and the order announcement. An
    // unescaped line break from the server would raise the count, so this also guards against a
    // reply adding log lines of its own.
    ASSERT_EQ(lines.size(), 3u) << c.line;
    EXPECT_EQ(lines[1], c.line);
  }
  EXPECT_EQ(sim_.requests_to("/api/orders/single").size(), cases.size());
}

TEST_F(PlaceOrderTest, OrderFailuresAndRefusals) {
  // Only the order path is made to fail; the pre-check keeps the simulator's usual answer.
  sim_.route("POST", "/api/orders/single", sim::Reply::text("rejected", 400));
  auto dx = broker();
  testing::internal::CaptureStderr();
  auto failed = place(*dx);
  auto refused = place(*dx, "sell");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(),
            "HTTP error: HTTP 400 from " + sim_.base_url() + "/api/orders/single: rejected");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), ErrorKind::Io);
  // The refused order sent nothing and wrote nothing.
  EXPECT_EQ(sim_.requests().size(), 2u);
  // All three lines come from the first attempt, whose order was announced before the server
  // rejected it.
  EXPECT_EQ(test::lines_of(err).size(), 3u);
}

}  // namespace
}  // namespace tellaro::dxtrade
