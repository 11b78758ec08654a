// MESSAGE: order rejections picked out of server notifications, each reported on stderr.

#include <gtest/gtest.h>

#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::decode;

// Both arguments are pasted into the JSON text unescaped, so `params` must be a whole JSON value
// (an object or an array, as in the cases) and `category` plain text without quotes.
std::string notification(const std::string& params, const std::string& category = "TRADE_LOG") {
  return R"({"messageCategory":")" + category + R"(","parametersTO":)" + params + "}";
}

TEST(PushDecodeRejections, PicksRejectedTradeLogs) {
  // A fragment without its braces, so that a case can append further fields before closing the
  // object.
  const std::string rejected = R"("orderStatus":"REJECTED","rejectReason":"No funds")";
  struct Case {
    std::string body;
    std::vector<OrderRejection> expected;  // empty: Unknown, no line
    std::string lines;
  };
  // A text `orderKey` is taken as it is, even an empty one; the number 17 is passed over and
  // `orderCode` "C9" fills in. A missing symbol reads as empty text. Elements that are no
  // rejection are skipped without spoiling the others, so the mixed body gives "No funds" and
  // "Late" in the order sent. The category and the status must match to the letter, and the reason
  // must be non-empty text, or nothing is picked.
  const Case cases[] = {
      {"[" + notification("{" + rejected + R"(,"symbol":"AAPL","orderKey":"K1"})") + "]",
       {{"K1", "AAPL", "No funds"}},
       "[ws] ORDER REJECTED: symbol=AAPL reason=No funds\n"},
      {"[" + notification("{" + rejected + R"(,"orderKey":17,"orderCode":"C9"})") + "]",
       {{"C9", "", "No funds"}},
       "[ws] ORDER REJECTED: symbol= reason=No funds\n"},
      {"[" + notification("{" + rejected + R"(,"orderKey":"","orderCode":"C9"})") + "]",
       {{"", "", "No funds"}},
       "[ws] ORDER REJECTED: symbol= reason=No funds\n"},
      {"[1,\"x\",[[]],null," + notification("{" + rejected + "}") + "," +
           notification(R"({"orderStatus":"FILLED","rejectReason":"r"})") + "," +
           notification(R"({"orderStatus":"REJECTED","rejectReason":"Late","symbol":"B"})") + "]",
       {{"", "", "No funds"}, {"", "B", "Late"}},
       "[ws] ORDER REJECTED: symbol= reason=No funds\n"
       "[ws] ORDER REJECTED: symbol=B reason=Late\n"},
      // The line shows the server's control characters escaped; the record keeps them.
      {"[" +
           notification(R"({"orderStatus":"REJECTED","rejectReason":"No\nfunds\u0085",)"
                        R"("symbol":"A\u001b[2J"})") +
           "]",
       {{"", "A\x1b[2J", "No\nfunds\xc2\x85"}},
       "[ws] ORDER REJECTED: symbol=A\\x1b[2J reason=No\\nfunds\\u0085\n"},
      {"[" + notification(R"({"orderStatus":"REJECTED"})") + "]", {}, ""},
      {"[" + notification(R"({"orderStatus":"REJECTED","rejectReason":null})") + "]", {}, ""},
      {"[" + notification(R"({"orderStatus":"REJECTED","rejectReason":5})") + "]", {}, ""},
      {"[" + notification(R"({"orderStatus":"REJECTED","rejectReason":""})") + "]", {}, ""},
      {"[" + notification("{" + rejected + "}", "trade_log") + "]", {}, ""},
      {"[" + notification(R"({"orderStatus":"Rejected","rejectReason":"r"})") + "]", {}, ""},
      {"[" + notification(R"(["REJECTED","r"])") + "]", {}, ""},
      {R"([{"parametersTO":{"orderStatus":"REJECTED","rejectReason":"r"}}])", {}, ""},
      {R"([{"messageCategory":"TRADE_LOG"}])", {}, ""},
      {"[]", {}, ""},
      {"{" + std::string(R"("messageCategory":"TRADE_LOG")") + "}", {}, ""},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    // The line is written during the decode, so the capture has to be open before this call and is
    // closed right after it.
    const PushMessage m = decode("MESSAGE", c.body);
    // The whole captured text is compared, so a second or unexpected line fails the case as well.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines) << c.body;
    if (c.expected.empty()) {
      // No third member is given: a body without rejections is kept as Unknown with no account of
      // a failed read.
      EXPECT_EQ(m, PushMessage(push::Unknown{"MESSAGE", testing::parse(c.body)})) << c.body;
    } else {
      EXPECT_EQ(m, PushMessage(push::OrderRejections{c.expected})) << c.body;
    }
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
