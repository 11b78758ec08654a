/*
 * Follows the text of a push frame from its split at the bars to the list of decoded messages and
 * the tracking id. Splitting is tested alone first; the other tests give whole frames to
 * `parse_push_frame`, which drops broken pieces and keeps the good ones in order. Rejections found
 * on the way are also written to stderr, so some tests capture that stream around the call. A set
 * of session secrets goes in with each frame and decides what is masked in a kept rejection
 * reason. The last test feeds deeply nested and randomly damaged frames.
 */
#include <gtest/gtest.h>

#include <random>

#include "dxtrade/push/frame.hpp"
#include "dxtrade_push_test_util.hpp"

namespace tellaro::dxtrade {
namespace {

using testing::parse;

// 36 characters, hexadecimal digits and hyphens; the cases below change its length or one
// character to leave that form.
constexpr char kId[] = "0b9c6e2a-7d4f-4c1e-9a3b-5f8e2d1c0a7b";
constexpr char kUpperId[] = "0B9C6E2A-7D4F-4C1E-9A3B-5F8E2D1C0A7B";

// The id goes into the JSON unescaped, so it must not hold quotes or backslashes; a bar is fine
// and is used below.
std::string switched(const std::string& id) {
  return R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":")" + id + R"("}})";
}

PushMessage switched_to(std::string id) { return push::AccountSwitched{std::move(id)}; }

TEST(PushFrame, Split) {
  using Pieces = std::vector<std::string_view>;
  // A bar inside a string does not split, provided that the piece starts with a bracket and its
  // value is still open. An escaped quote does not end the string, and an escaped backslash does
  // not hide the quote after it. An unterminated string takes the rest of the frame with it. Empty
  // pieces are kept, so an empty frame gives one piece and a lone bar gives two.
  const std::pair<std::string, Pieces> cases[] = {
      {"", {""}},
      {"|", {"", ""}},
      {"12|ab||c", {"12", "ab", "", "c"}},
      {R"({"a":"x|y"}|z)", {R"({"a":"x|y"})", "z"}},
      {R"([{"a":"\"|\\"},"|"]|)", {R"([{"a":"\"|\\"},"|"])", ""}},
      {R"({"a":1}"|"|b)", {R"({"a":1}")", R"(")", "b"}},  // strings count only inside the value
      {R"( {"a":"x|y"})", {R"( {"a":"x)", R"(y"})"}},     // does not start with a bracket
      {R"(x"|"{)", {R"(x")", R"("{)"}},
      {R"({"a":"unterminated|rest|more)", {R"({"a":"unterminated|rest|more)"}},
  };
  // The pieces are views into `frame`, which has to outlive them, as the table entry does here.
  for (const auto& [frame, pieces] : cases) EXPECT_EQ(split_push_frame(frame), pieces) << frame;
}

TEST(PushFrame, Pieces) {
  const std::string env = switched("B");
  struct Case {
    std::string name;
    std::string frame;
    std::optional<std::string> id;
    std::vector<PushMessage> messages;
  };
  // The first piece shaped like an id is taken, in the letter case sent; 36 digits are passed over
  // as a number. Numbers between pieces are not needed to find the envelopes. White space around
  // an envelope is harmless, but an "x" after it drops it. A repeated `type` drops the envelope
  // too, while a repeated key inside the body takes its last value. The array form is type,
  // account, body. A type without a body still gives a message, with null as its body.
  const Case cases[] = {
      {"length prefix and envelope",
       std::to_string(env.size()) + "|" + env,
       std::nullopt,
       {switched_to("B")}},
      {"tracking id between numbers", std::string("36|") + kId + "|12|0", kId, {}},
      {"upper-case id", kUpperId, kUpperId, {}},
      {"35 characters", std::string(kId).substr(1), std::nullopt, {}},
      {"37 characters", std::string(kId) + "0", std::nullopt, {}},
      {"not hex", "g" + std::string(kId).substr(1), std::nullopt, {}},
      {"36 digits are a number", std::string(36, '7') + "|" + kUpperId, kUpperId, {}},
      {"first id wins", std::string(kId) + "|" + kUpperId + "|" + env, kId, {switched_to("B")}},
      {"padding and white space", "x| \t |" + env + "|  ", std::nullopt, {switched_to("B")}},
      {"trailing characters", env + "x|" + env + " \n", std::nullopt, {switched_to("B")}},
      {"type twice",
       R"({"type":"ACCOUNT_SWITCHED","type":"ACCOUNT_SWITCHED","body":{}}|)" + env,
       std::nullopt,
       {switched_to("B")}},
      {"body key repeated: last wins",
       R"({"type":"ACCOUNT_SWITCHED","body":{"accountId":"X","accountId":"Y"}})",
       std::nullopt,
       {switched_to("Y")}},
      {"array form",
       R"(["ACCOUNT_SWITCHED",null,{"accountId":"C"}])",
       std::nullopt,
       {switched_to("C")}},
      {"bad envelopes", R"({"body":{}}|{"type":5}|["T",1,2,3]|"T"|{"type":"T")", std::nullopt, {}},
      {"unknown type still a message",
       R"({"type":"NEW","extra":1})",
       std::nullopt,
       {push::Unknown{"NEW", nullptr}}},
      {"bar inside a string stays in its envelope",
       switched("a|b") + "|" + std::to_string(env.size()) + "|" + env,
       std::nullopt,
       {switched_to("a|b"), switched_to("B")}},
      {"separators only", "|||", std::nullopt, {}},
      {"empty", "", std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const PushFrame f = parse_push_frame(c.frame, testing::no_secrets());
    EXPECT_EQ(f.tracking_id, c.id) << c.name;
    EXPECT_EQ(f.messages, c.messages) << c.name;
  }
}

TEST(PushFrame, EnvelopesKeepTheirOrder) {
  const PushFrame f = parse_push_frame(
      R"(10|{"type":"ORDERS","accountId":"A","body":[]}|{"type":"POSITIONS","body":[]})",
      testing::no_secrets());
  ASSERT_EQ(f.messages.size(), 2u);
  EXPECT_EQ(f.messages[0], PushMessage(push::Orders{"A", {}}));
  // A missing `accountId` reads as empty text and does not take over "A" from the envelope before
  // it.
  EXPECT_EQ(f.messages[1], PushMessage(push::Positions{"", {}}));
}

// A rejection is reported once, and only for an envelope that is kept: broken envelopes are
// dropped with their lines, whether the in-place read refused them or the fallback did.
TEST(PushFrame, RejectionLinesOnlyForKeptEnvelopes) {
  auto rejected = [](const std::string& symbol) {
    return R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",)"
           R"("rejectReason":"No funds","symbol":")" +
           symbol + R"("}}])";
  };
  auto line = [](const std::string& symbol) {
    return "[ws] ORDER REJECTED: symbol=" + symbol + " reason=No funds\n";
  };
  // Type and account stand before the body here; the cases built by hand below move or repeat them
  // after it.
  auto message = [&](const std::string& symbol) {
    return R"({"type":"MESSAGE","accountId":"A","body":)" + rejected(symbol) + "}";
  };
  const std::string trailing = message("T") + "x";
  // The body is complete before the second `type` shows that the envelope is broken, so a line
  // written as soon as the rejection was read would be one too many.
  const std::string type_after_body =
      R"({"type":"MESSAGE","accountId":"A","body":)" + rejected("R") + R"(,"type":"MESSAGE"})";
  const std::string cut = R"({"type":"MESSAGE","accountId":"A","body":)" + rejected("C");
  const std::string body_first_trailing =
      R"({"body":)" + rejected("F") + R"(,"type":"MESSAGE","accountId":"A"} x)";
  const std::string account_twice =
      R"({"type":"MESSAGE","accountId":"A","body":)" + rejected("D") + R"(,"accountId":"B"})";
  struct Case {
    std::string name;
    std::string frame;
    std::string lines;
    std::size_t messages;
  };
  // In the joined frames the cut envelope leaves its brace open, yet the next bar still ends the
  // piece because it stands outside a string. The good message after it is therefore read, and its
  // line is the one expected.
  const Case cases[] = {
      {"kept", message("V"), line("V"), 1},
      {"kept in array form", R"(["MESSAGE","A",)" + rejected("W") + "]", line("W"), 1},
      {"body before type, kept", R"({"body":)" + rejected("B") + R"(,"type":"MESSAGE"})", line("B"),
       1},
      {"trailing characters", trailing, "", 0},
      {"type repeated after the body", type_after_body, "", 0},
      {"accountId repeated after the body", account_twice, "", 0},
      {"cut before its closing brace", cut, "", 0},
      {"body first, trailing characters", body_first_trailing, "", 0},
      {"one frame of all of them",
       "12|" + trailing + "|" + type_after_body + "|" + cut + "|" + message("V") + "|" +
           body_first_trailing,
       line("V"), 1},
      {"valid pieces around broken ones",
       message("1") + "|" + cut + "|" + trailing + "|" + message("2"), line("1") + line("2"), 2},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const PushFrame f = parse_push_frame(c.frame, testing::no_secrets());
    // Comparing the full text catches a line reported twice as well as one from a dropped
    // envelope.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.lines) << c.name;
    EXPECT_EQ(f.messages.size(), c.messages) << c.name;
  }
}

// A rejection's reason may quote the request or the session: what is kept of it, and so every
// line and report that shows it, has the session's secrets masked. Everything else of the
// rejection, and an honest reason, stays as sent.
TEST(PushFrame, KeptRejectionsHaveTheSessionsSecretsMasked) {
  SessionSecrets secrets("s3cret-pw");
  // The long session value is expected to be masked, while the short value of `lang` is not, as
  // the last case shows.
  secrets.add_set_cookies({"SESSION=Zq8vN3kLp0aR7tXw2YbC; Path=/", "lang=en"});
  // The reason is pasted in unescaped, so a case with quotes in it must bring its own backslashes.
  auto message = [](const std::string& reason) {
    return R"({"type":"MESSAGE","accountId":"A","body":[{"messageCategory":"TRADE_LOG",)"
           R"("parametersTO":{"orderStatus":"REJECTED","symbol":"AAPL","orderKey":"K1",)"
           R"("rejectReason":")" +
           reason + R"("}}]})";
  };
  struct Case {
    std::string frame;
    std::string reason;  // as kept and shown
  };
  // Masking applies to the decoded reason: in the second case the escaped quotes have become plain
  // ones and just the password between them is replaced.
  const Case cases[] = {
      {message("session Zq8vN3kLp0aR7tXw2YbC for s3cret-pw refused"),
       "session *** for *** refused"},
      // A reason that quotes the order request.
      {"12|" + message(R"(echo {\"password\":\"s3cret-pw\"})"), R"(echo {"password":"***"})"},
      // Not read in place: the piece does not start with its bracket.
      {" " + message("s3cret-pw"), "***"},
      {message("No funds; lang=en"), "No funds; lang=en"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    const PushFrame f = parse_push_frame(c.frame, secrets);
    const std::string lines = ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(f.messages.empty()) << c.frame;
    // Comparing the whole record shows that the order key and the symbol are left as sent.
    EXPECT_EQ(f.messages[0], PushMessage(push::OrderRejections{{{"K1", "AAPL", c.reason}}}))
        << c.frame;
    // Takes the first line with its newline. With no newline at all, `npos + 1` wraps to 0, the
    // piece is empty and the comparison fails as it should.
    EXPECT_EQ(lines.substr(0, lines.find('\n') + 1),
              "[ws] ORDER REJECTED: symbol=AAPL reason=" + c.reason + "\n")
        << c.frame;
  }
}

// Nothing a server sends may bring the decoder down: deep nesting, cut texts, random bytes.
TEST(PushFrame, SurvivesHostileInput) {
  // A parser that recursed once for each bracket could exhaust the stack at this depth.
  const std::string deep(200000, '[');
  EXPECT_TRUE(parse_push_frame(deep, testing::no_secrets()).messages.empty());
  // These brackets are balanced, so the text is valid JSON and the envelope is dropped for its
  // depth.
  const std::string deep_body =
      R"({"type":"ORDERS","body":)" + std::string(5000, '[') + std::string(5000, ']') + "}";
  EXPECT_TRUE(parse_push_frame(deep_body, testing::no_secrets()).messages.empty());
  // A hundred levels must still be read, so a nesting limit has to lie above this and below the
  // 5000 of the previous case.
  const std::string nested_ok = R"({"type":"ORDERS","body":[{"instruments":)" +
                                std::string(100, '[') + std::string(100, ']') + "}]}";
  EXPECT_EQ(parse_push_frame(nested_ok, testing::no_secrets()).messages.size(), 1u);

  // Mostly characters with a meaning in JSON, which damage the structure more often than letters
  // would. A control character and bytes that are not valid UTF-8 on their own are mixed in.
  const std::string alphabet = "{}[]\":,|\\0123456789.eE+-truefalsnl \x01\xff\xc3\xa9";
  const std::string seed = R"(12|{"type":"ORDERS","accountId":1,"body":[{"orderId":"1",)"
                           R"("quantity":-5,"instruments":{"A":1}}]}|{"type":"MESSAGE","body":)"
                           R"([{"messageCategory":"TRADE_LOG","parametersTO":{}}]})";
  // The fixed seed gives the same sequence on each run, so a failure can be repeated.
  std::mt19937 rng(20240601);
  for (int round = 0; round < 3000; ++round) {
    std::string frame = seed;
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length: inserting there appends, and erasing is guarded below.
      // The added 1 also keeps the divisor above zero once a cut has emptied the frame.
      const std::size_t at = rng() % (frame.size() + 1);
      switch (rng() % 3) {
        case 0:
          frame.insert(at, 1, alphabet[rng() % alphabet.size()]);
          break;
        case 1:
          if (at < frame.size()) frame.erase(at, 1);
          break;
        default:
          frame = frame.substr(0, at);
      }
    }
    const PushFrame f = parse_push_frame(frame, testing::no_secrets());
    // The main point is that the call returns. The bound comes from the seed text, which holds two
    // envelopes that edits can break.
    EXPECT_LE(f.messages.size(), 2u);
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
