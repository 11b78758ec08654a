/*
 * Runs the broker's three short locate operations against the loopback simulator and checks the
 * request sent, the lines written to stderr, the result returned and the cookies left in the jar.
 * The fixture turns an Op into a broker call and into the request target that call must produce,
 * so the tests can loop over operations. The first test walks a table of server replies, the
 * second checks the form of the requests, and the third covers a server that does not answer.
 */
#include <gtest/gtest.h>

#include <functional>

#include "dxtrade_rest_test_support.hpp"

namespace tellaro::dxtrade {
namespace {

using test::program_headers;

// RequestShape casts the indexes 0 to 2 to this type, so the order here must match the order in
// which that test issues its calls.
enum class Op { Issue, Accept, Decline };

// The words must match those the broker writes, since they go into the expected "[sls] POST" line.
const char* op_name(Op op) {
  return op == Op::Issue ? "issue" : op == Op::Accept ? "accept" : "decline";
}

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. The pattern must not be empty, as an empty one matches at every position and the
// loop would not end.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

class ShortLocateTest : public test::SimFixture {
 protected:
  // The arguments here and the queries in target() describe the same calls and must be changed
  // together. "LOCATE-A" has no counterpart there: the issue request does not carry it.
  Result<void> run(DxTradeBroker& dx, Op op) {
    switch (op) {
      case Op::Issue:
        return dx.short_locate_issue("AAPL", -100, "LOCATE-A");
      case Op::Accept:
        return dx.short_locate_accept("SL-1");
      case Op::Decline:
        return dx.short_locate_decline("SL-1");
    }
    return {};
  }
  // Accept and decline send the same id under different parameter names, shortLocateOrderId and
  // locateId. ACC1 is the account the tests give to broker().
  std::string target(Op op) {
    switch (op) {
      case Op::Issue:
        return "/api/shortlocate/issue?accountId=ACC1&symbol=AAPL&quantity=-100";
      case Op::Accept:
        return "/api/shortlocate/accept?accountId=ACC1&shortLocateOrderId=SL-1";
      case Op::Decline:
        return "/api/shortlocate/decline?accountId=ACC1&locateId=SL-1";
    }
    return {};
  }
};

// A 200 reply is still a refusal when its status is the string "FAILED" or "ERROR"; "failed" and
// the number 1 count as success. In such a refusal a missing message becomes "unknown error",
// while an empty one stays empty. With an error status, an empty message gives way to the error
// field. The Set-Cookie line is expected only for a successful issue, and the REJECTED line only
// for a refused issue, not for a refused accept.
TEST_F(ShortLocateTest, Outcomes) {
  const std::string long_message(600, 'm');
  struct Case {
    const char* name;
    Op op;
    sim::Reply reply;
    std::vector<std::string> lines;  // after the POST and cookie-key lines; {url} is the URL
    // The error's display text, where {url} is replaced too; nullopt means the call must succeed.
    std::optional<std::string> error;
    // The whole jar after the call, including the K=v it starts with.
    CookieJar jar;
  };
  auto reply = [](std::string body, int status, std::vector<std::string> cookies = {}) {
    sim::Reply r = sim::Reply::text(std::move(body), status, "application/json");
    r.set_cookies = std::move(cookies);
    return r;
  };
  // The first row counts 3 cookies although "broken", having no equals sign, never reaches the
  // jar. In the long row, 28 is the length of "[sls] issue response (200): ", so 500 characters of
  // body are kept. The masking row depends on order: the cookie value starts at offset 491 of the
  // body, so cutting at 500 first would leave nine of its characters in the line, while masking
  // first shortens the body to 496 and nothing is cut.
  const std::vector<Case> cases = {
      {"issue accepted, cookies counted",
       Op::Issue,
       reply("", 200, {"A=1; Path=/", "broken", "B=2"}),
       {"[sls] issue Set-Cookie received: 3 cookies updated", "[sls] issue response (200): "},
       std::nullopt,
       {{"K", "v"}, {"A", "1"}, {"B", "2"}}},
      {"issue refused in a success reply",
       Op::Issue,
       reply(R"({"status":"FAILED"})", 200),
       {R"([sls] issue response (200): {"status":"FAILED"})",
        "[sls] issue REJECTED by server: unknown error"},
       "HTTP error: Short locate issue rejected: unknown error",
       {{"K", "v"}}},
      {"accept refused with an empty message",
       Op::Accept,
       reply(R"({"status":"ERROR","message":""})", 200, {"C=3"}),
       {R"([sls] accept response (200): {"status":"ERROR","message":""})"},
       "HTTP error: Short locate accept rejected: ",
       {{"K", "v"}, {"C", "3"}}},
      {"lower-case status is success",
       Op::Decline,
       reply(R"({"status":"failed"})", 200),
       {R"([sls] decline response (200): {"status":"failed"})"},
       std::nullopt,
       {{"K", "v"}}},
      {"numeric status is success",
       Op::Issue,
       reply(R"({"status":1})", 200),
       {R"([sls] issue response (200): {"status":1})"},
       std::nullopt,
       {{"K", "v"}}},
      {"long reason cut in the lines only",
       Op::Issue,
       reply(R"({"status":"FAILED","message":")" + long_message + "\"}", 200),
       {("[sls] issue response (200): {\"status\":\"FAILED\",\"message\":\"" + long_message)
            .substr(0, 28 + 500),
        "[sls] issue REJECTED by server: " + long_message},
       "HTTP error: Short locate issue rejected: " + long_message,
       {{"K", "v"}}},
      {"error status with an error text",
       Op::Issue,
       reply(R"({"message":"","error":"No shares"})", 400, {"E=4"}),
       {R"([sls] HTTP 400 response body: {"message":"","error":"No shares"})",
        R"([sls] issue FAILED: {url}: status code 400 body={"message":"","error":"No shares"})"},
       "HTTP error: REJECTED: No shares",
       {{"K", "v"}, {"E", "4"}}},
      {"message wins over error",
       Op::Decline,
       reply(R"({"message":"m","error":"e"})", 403),
       {R"([sls] HTTP 403 response body: {"message":"m","error":"e"})",
        R"([sls] decline FAILED: {url}: status code 403 body={"message":"m","error":"e"})"},
       "HTTP error: REJECTED: m",
       {{"K", "v"}}},
      {"a cookie the reply sets is masked before the lines cut the body",
       Op::Issue,
       reply(R"({"echo":")" + std::string(480, 'x') + R"(S=long-session-value-xyz"})", 200,
             {"S=long-session-value-xyz"}),
       {"[sls] issue Set-Cookie received: 1 cookies updated",
        R"([sls] issue response (200): {"echo":")" + std::string(480, 'x') + R"(S=***"})"},
       std::nullopt,
       {{"K", "v"}, {"S", "long-session-value-xyz"}}},
      {"error status quoting the password and its own cookie",
       Op::Issue,
       reply(R"({"error":"echo s3cr\"et\\pw E=fresh-cookie-42"})", 400, {"E=fresh-cookie-42"}),
       {R"([sls] HTTP 400 response body: {"error":"echo *** E=***"})",
        R"([sls] issue FAILED: {url}: status code 400 body={"error":"echo *** E=***"})"},
       "HTTP error: REJECTED: echo *** E=***",
       {{"K", "v"}, {"E", "fresh-cookie-42"}}},
      {"error status with a page",
       Op::Accept,
       reply("<html>oops</html>", 500),
       {"[sls] HTTP 500 response body: <html>oops</html>",
        "[sls] accept FAILED: {url}: status code 500 body=<html>oops</html>"},
       "HTTP error: Short locate accept failed: {url}: status code 500",
       {{"K", "v"}}},
  };
  for (const auto& c : cases) {
    sim_.clear_routes();
    // Routes are registered by path, so the query is cut off the target.
    sim_.route("POST", std::string(target(c.op)).substr(0, target(c.op).find('?')), c.reply);
    {
      // The jar is shared with the broker and guarded by its mutex. Resetting it keeps cookies set
      // by one row out of the next.
      std::lock_guard lock(jar_->mutex);
      jar_->jar = {{"K", "v"}};
    }
    auto dx = broker("ACC1");
    ::testing::internal::CaptureStderr();
    auto result = run(*dx, c.op);
    const auto lines = test::unstamped_lines(::testing::internal::GetCapturedStderr());

    const std::string url = sim_.base_url() + target(c.op);
    // These two lines come before the row's own. The len is that of the cookie text "K=v", which
    // is 3.
    std::vector<std::string> expected = {"[sls] POST " + url + " (" + op_name(c.op) + ")",
                                         R"([sls] Cookie keys: ["K"] (len=3))"};
    for (const auto& line : c.lines) expected.push_back(replace_all(line, "{url}", url));
    EXPECT_EQ(lines, expected) << c.name;
    if (c.error) {
      ASSERT_FALSE(result.ok()) << c.name;
      EXPECT_EQ(result.error().display(), replace_all(*c.error, "{url}", url)) << c.name;
    } else {
      // The streamed text is evaluated only when the check fails, so error() is not called on a
      // successful result.
      EXPECT_TRUE(result.ok()) << c.name << ": " << result.error().display();
    }
    // Checked after failures too, because cookies from refused and error replies must also be
    // merged.
    EXPECT_EQ(jar_copy(), c.jar) << c.name;
  }
}

TEST_F(ShortLocateTest, RequestShape) {
  auto dx = broker("ACC1");
  ::testing::internal::CaptureStderr();
  for (Op op : {Op::Issue, Op::Accept, Op::Decline}) ASSERT_TRUE(run(*dx, op).ok()) << op_name(op);
  // broker() swaps in a new account cell, here without an account, which must give an empty
  // accountId and not drop the parameter.
  auto empty = broker(std::nullopt);
  EXPECT_TRUE(empty->short_locate_issue("BRK B", 5, "").ok());
  ::testing::internal::GetCapturedStderr();

  const auto requests = sim_.requests();
  ASSERT_EQ(requests.size(), 4u);
  // The simulator's list is in order of arrival, so the index gives the operation. The fourth
  // request is checked on its own below.
  for (std::size_t i = 0; i < 3; ++i) {
    const Op op = static_cast<Op>(i);
    EXPECT_EQ(requests[i].method, "POST");
    EXPECT_EQ(requests[i].target, target(op));
    EXPECT_EQ(requests[i].header("Content-Length"), "0");
    EXPECT_EQ(requests[i].body, "");
  }
  EXPECT_EQ(program_headers(requests[0]), test::api_list(sim_.base_url(), "CSRF1", "TRK1", ""));
  EXPECT_EQ(requests[3].target, "/api/shortlocate/issue?accountId=&symbol=BRK%20B&quantity=5");
}

// The transport's error text is not fixed, so the test strips the known prefix from the result and
// looks for the remainder in the stderr lines.
TEST_F(ShortLocateTest, NoReply) {
  // Built directly because broker() points at the running simulator.
  DxTradeBroker offline(agent_, dead_base_url(), "", "", jar_, account_cell_, std::nullopt);
  ::testing::internal::CaptureStderr();
  auto result = offline.short_locate_decline("SL-9");
  const auto lines = test::unstamped_lines(::testing::internal::GetCapturedStderr());
  ASSERT_FALSE(result.ok());
  const std::string prefix = "Short locate decline failed: ";
  ASSERT_TRUE(result.error().text().starts_with(prefix)) << result.error().text();
  const std::string failure = result.error().text().substr(prefix.size());
  EXPECT_NE(failure.find("Connection Failed"), std::string::npos);
  ASSERT_EQ(lines.size(), 4u);
  // An empty jar is shown as one empty key, not as an empty list.
  EXPECT_EQ(lines[1], R"([sls] Cookie keys: [""] (len=0))");
  EXPECT_EQ(lines[2], "[sls] Non-HTTP error (connection/timeout): " + failure);
  EXPECT_EQ(lines[3], "[sls] decline FAILED: " + failure + " body=");
  EXPECT_TRUE(jar_copy().empty());
}

}  // namespace
}  // namespace tellaro::dxtrade
