/*
 * Drives the symbol search and instrument lookup of a broker against a simulated server, and
 * checks the encoder that makes text fit for a query string. A test installs a reply for a path,
 * calls the broker, then compares both the parsed result and the request the simulator recorded.
 * Routes must be set before the call they serve, and setting one again changes what the next call
 * gets. Cookies offered by these replies must not reach the shared jar, so the success tests end
 * by checking that it is empty.
 */
#include <gtest/gtest.h>

#include "dxtrade/url_query.hpp"
#include "dxtrade_rest_test_support.hpp"

namespace tellaro::dxtrade {
namespace {

using test::program_headers;

TEST(QueryValue, KeepsUnreservedAndEncodesTheRest) {
  EXPECT_EQ(query_value("AZaz09-._~"), "AZaz09-._~");
  // A percent sign is encoded like any other reserved character, so "h%" gives "h%25" and text
  // that is already encoded would be encoded twice.
  EXPECT_EQ(query_value("a b&c=d?e#f/g+h%"), "a%20b%26c%3Dd%3Fe%23f%2Fg%2Bh%25");
  // Encoding works byte by byte: the two UTF-8 bytes of one accented letter give two escapes, and
  // control bytes keep their leading zero, as in %0D.
  EXPECT_EQ(query_value("\xc3\xa9\r\n"), "%C3%A9%0D%0A");
  EXPECT_EQ(query_value(""), "");
}

class LookupTest : public test::SimFixture {
 protected:
  void reply_search(std::string body, int status = 200) {
    sim::Reply reply = sim::Reply::text(std::move(body), status, "application/json");
    reply.set_cookies = {"NOT_KEPT=1"};
    sim_.route("GET", "/api/suggest/multiasset", reply);
  }
};

// An id may arrive as a number, string or boolean and ends up as text, while null counts as
// absent. A suggestion may also be an array, read by position: "X1" becomes the id and "XN" the
// name. Unknown keys and extra root elements are skipped.
TEST_F(LookupTest, SearchReadsEverySuggestionInOrder) {
  reply_search(R"({"root":{"suggests":[
      {"id":12345,"name":"AAPL","description":"Apple Inc.","type":"STOCK","exchange":"NASDAQ","tickSize":0.01},
      {"id":"AAPL","tickSize":1,"currency":"USD","extra":{"a":[1]}},
      {"id":true},
      {"id":null,"name":null},
      ["X1","XN"]
    ]},"more":[1,2]})");
  auto dx = broker();
  auto results = dx->search_symbols("AAPL");
  ASSERT_TRUE(results.ok()) << results.error().display();
  const std::vector<SymbolSearchResult> expected = {
      {"12345", "AAPL", "Apple Inc.", "STOCK", "NASDAQ", 0.01},
      {"AAPL", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 1.0},
      {"true", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {},
      {"X1", "XN", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  EXPECT_EQ(*results, expected);

  // The space and ampersand would break the query if sent raw; the ampersand would start a new
  // parameter.
  ASSERT_TRUE(dx->search_symbols("BRK B&x").ok());
  const auto requests = sim_.requests_to("/api/suggest/multiasset");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target,
            "/api/suggest/multiasset?text=AAPL&instrumentTypes=STOCK&instrumentTypes=ETF"
            "&groupBy=NONE");
  EXPECT_EQ(program_headers(requests[0]), test::api_list(sim_.base_url(), "CSRF1", "TRK1", ""));
  // The simulator hands back the value still encoded, so this sees what was on the wire.
  EXPECT_EQ(requests[1].query("text"), "BRK%20B%26x");
  EXPECT_TRUE(jar_copy().empty());
}

TEST_F(LookupTest, SearchWithoutSuggestionsIsAnEmptyList) {
  auto dx = broker();
  // Absent levels, objects or arrays alike, mean no suggestions. The last body shows that
  // whitespace around the JSON is accepted, unlike the stray "x" among the failures below.
  for (const char* body : {"{}", R"({"root":{}})", R"({"root":{"suggests":[]}})", "[]", "[[]]",
                           R"({"root":{"suggests":[]},"other":[1,{"root":2}]})", " {} \n"}) {
    reply_search(body);
    auto results = dx->search_symbols("Q");
    ASSERT_TRUE(results.ok()) << body << ": " << results.error().display();
    EXPECT_TRUE(results->empty()) << body;
  }
}

TEST_F(LookupTest, SearchFailures) {
  struct Case {
    std::string body;
    int status;
    ErrorKind kind;
    // Only the start is compared, which leaves out the column in most of the rows. Where it is
    // given it can be counted: in "{} x" the stray character is the fourth.
    std::string display_start;
  };
  const std::string json_failure = "IO error: Failed to read JSON: ";
  const std::vector<Case> cases = {
      {R"({"root":{"suggests":[{"id":1},{"name":5}]}})", 200, ErrorKind::Io,
       json_failure + "invalid type: integer `5`, expected a string at line 1 column "},
      {R"({"root":{"suggests":[{"tickSize":"0.01"}]}})", 200, ErrorKind::Io,
       json_failure + "invalid type: string \"0.01\", expected f64 at line 1 column "},
      {R"({"root":null})", 200, ErrorKind::Io,
       json_failure + "invalid type: null, expected struct MultiAssetRoot at line 1 column "},
      {R"({"root":{"suggests":null}})", 200, ErrorKind::Io,
       json_failure + "invalid type: null, expected a sequence at line 1 column "},
      {R"({"root":{},"root":{}})", 200, ErrorKind::Io,
       json_failure + "duplicate field `root` at line 1 column "},
      {R"("AAPL")", 200, ErrorKind::Io,
       json_failure + "invalid type: string \"AAPL\", expected struct MultiAssetSuggestResponse"},
      {"{} x", 200, ErrorKind::Io, json_failure + "trailing characters at line 1 column 4"},
      {"<html>sign in</html>", 200, ErrorKind::Io,
       json_failure + "expected value at line 1 column 1"},
      {"please log in", 401, ErrorKind::Http, "HTTP error: HTTP 401 from "},
  };
  auto dx = broker();
  for (const auto& c : cases) {
    reply_search(c.body, c.status);
    auto results = dx->search_symbols("AAPL");
    ASSERT_FALSE(results.ok()) << c.body;
    EXPECT_EQ(results.error().kind(), c.kind) << c.body;
    const std::string display = results.error().display();
    EXPECT_TRUE(display.starts_with(c.display_start)) << display;
  }
  // The status error names the URL that answered and ends with the body.
  reply_search("please log in", 401);
  EXPECT_EQ(dx->search_symbols("A").error().text(),
            "HTTP 401 from " + sim_.base_url() +
                "/api/suggest/multiasset?text=A&instrumentTypes=STOCK&instrumentTypes=ETF"
                "&groupBy=NONE: please log in");
}

TEST_F(LookupTest, InstrumentInfo) {
  auto dx = broker();
  sim::Reply reply = sim::Reply::text(R"({"id":42,"symbol":"AAPL","precision":2})", 200);
  reply.set_cookies = {"NOT_KEPT=1"};
  sim_.route("GET", "/api/instruments/info", reply);
  auto instrument = dx->instrument_info("AAPL");
  ASSERT_TRUE(instrument.ok()) << instrument.error().display();
  // Fields left at their defaults are compared too, so a value read into the wrong field fails the
  // test.
  Instrument expected;
  expected.id = "42";
  expected.symbol = "AAPL";
  expected.precision = 2;
  EXPECT_EQ(*instrument, expected);
  const auto request = only_request("/api/instruments/info");
  EXPECT_EQ(request.target,
            "/api/instruments/info?symbol=AAPL&timezoneOffset=-300&withExDividends=true");
  EXPECT_EQ(program_headers(request), test::api_list(sim_.base_url(), "CSRF1", "TRK1", ""));
  EXPECT_TRUE(jar_copy().empty());

  sim_.route("GET", "/api/instruments/info", sim::Reply::text(R"({"precision":"2"})", 200));
  auto wrong = dx->instrument_info("AAPL");
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().kind(), ErrorKind::Io);
  EXPECT_TRUE(wrong.error().display().starts_with("IO error: Failed to read JSON: invalid type"))
      << wrong.error().display();

  // "gone" is not JSON, yet the error is an HTTP one: the status is judged before the body is
  // parsed.
  sim_.route("GET", "/api/instruments/info", sim::Reply::text("gone", 404));
  EXPECT_EQ(dx->instrument_info("ZZZZ").error().display(),
            "HTTP error: HTTP 404 from " + sim_.base_url() +
                "/api/instruments/info?symbol=ZZZZ&timezoneOffset=-300&withExDividends=true: gone");
}

}  // namespace
}  // namespace tellaro::dxtrade
