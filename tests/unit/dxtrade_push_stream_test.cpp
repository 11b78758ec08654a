// Frames decoded straight from their text against the reference path, which parses each envelope
// into a value tree first and decodes that: the same messages and the same failure texts, for
// every message type, every failure kind of the record readers, and mangled frames.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../fuzz/push_reference.hpp"
#include "dxtrade/push/envelope.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade_push_test_util.hpp"
#include "json/parse.hpp"
#include "json/record.hpp"
#include "model/account_metrics.hpp"
#include "model/instrument.hpp"
#include "model/order.hpp"
#include "model/position.hpp"

namespace tellaro::dxtrade {
namespace {

// The same messages, and the same rejection lines written.
void expect_same_frame(const std::string& frame) {
  ::testing::internal::CaptureStderr();
  // The reference runs first, inside a capture of its own, so that the lines it writes to stderr
  // can be told from those of the frame parser.
  const PushFrame expected = frame_through_values(frame);
  // Taking the text also ends the capture. gtest allows one stderr capture at a time, so this must
  // come before the next CaptureStderr.
  const std::string expected_lines = ::testing::internal::GetCapturedStderr();
  ::testing::internal::CaptureStderr();
  // The session passed here has no secret to mask, so the lines written can match those of the
  // reference, which is given no session.
  const PushFrame got = parse_push_frame(frame, testing::no_secrets());
  // This ends the second capture and compares the lines as one text, so their number, order and
  // wording all count. The frame is added to each check because callers loop over many of them.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected_lines) << frame;
  EXPECT_EQ(got.tracking_id, expected.tracking_id) << frame;
  EXPECT_EQ(got.messages, expected.messages) << frame;
}

// One envelope piece: the same message or failure text as read through a value, alone and in a
// frame.
void expect_same_piece(const std::string& piece) {
  // The reference path takes two steps: this one reads the envelope, and its body is decoded
  // further down, once both sides are known to have succeeded.
  auto expected = ws_envelope_from_text(piece);
  auto got = push_message_from_text(piece);
  // Fatal, because the branches below use the value or the error of both sides after looking at
  // got alone. It leaves this helper and not the test, so this piece skips its frame checks while
  // the caller's loop goes on.
  ASSERT_EQ(got.ok(), expected.ok()) << piece;
  if (got.ok()) {
    EXPECT_EQ(*got, decode_push_message(std::move(*expected))) << piece;
  } else {
    EXPECT_EQ(got.error().message, expected.error().message) << piece;
  }
  expect_same_frame(piece);
  // With the piece twice in one frame, the second copy is read after the first was accepted or
  // rejected. The 7 is not the length of the piece.
  expect_same_frame("7|" + piece + "|" + piece);
}

// Both arguments are pasted in as they are, without quoting or checks, so a body has to be JSON
// text already and may be broken on purpose. For example, ORDERS with [] gives
// {"type":"ORDERS","accountId":"A1","body":[]}.
std::string envelope(std::string_view type, std::string_view body) {
  return R"({"type":")" + std::string(type) + R"(","accountId":"A1","body":)" + std::string(body) +
         "}";
}

// Both pointers refer to string literals, which live as long as the program, so the table owns
// nothing. A body ends at its first zero byte, so one that needs such a byte cannot be written
// here.
struct Body {
  const char* type;
  const char* body;
};

// Valid and failing bodies of every message type.
const Body kBodies[] = {
    {"ACCOUNTS",
     R"({"currentAccount":{"id":7,"accountCode":"C"},"availableAccounts":[{"id":"x"}]})"},
    {"ACCOUNTS", R"([null,[{"id":null,"tradeAssetTypes":["A","B"]}]])"},
    {"ACCOUNTS", R"({"availableAccounts":[{"accountCode":"no id"}]})"},
    {"ACCOUNTS", R"({"availableAccounts":null})"},
    {"ACCOUNTS", R"([])"},
    {"ACCOUNTS", R"("text")"},
    {"ACCOUNT_SWITCHED", R"({"accountId":"B","accountId":"C"})"},
    {"ACCOUNT_SWITCHED", R"({"accountId":5})"},
    {"ACCOUNT_METRICS", R"({"allMetrics":{"equity":1.5,"openPl":-0}})"},
    {"ACCOUNT_METRICS", R"({"allMetrics":null,"x":[1,{"y":2}]})"},
    {"ACCOUNT_METRICS", R"([])"},
    {"ACCOUNT_METRICS", R"({"allMetrics":{"equity":"1"}})"},
    {"ORDERS", R"([{"orderId":12345,"quantity":100,"finalStatus":true,"legs":[{"price":"NaN"}],)"
               R"("instruments":{"B":1,"A":[2]},"createdTime":0,"modifiedTime":1}])"},
    {"ORDERS", R"([["A1","1","OC"],{"version":3,"version":4}])"},
    {"ORDERS", R"([{"version":1.0,"account":5}])"},  // two failures: the first key in order wins
    {"ORDERS", R"([{"version":18446744073709551615}])"},
    {"ORDERS", R"([{"legs":{}},{}])"},
    {"ORDERS", R"([{},"x"])"},
    {"ORDERS", R"([[null,null,null,null,null,null,null,null,null,null,null,null,null,null,null,)"
               R"(null,null,null,null,null,null,null,null,null,null,null,null,null,null]])"},
    {"ORDERS", R"([{"version":1.5,"version":2}])"},  // the last value of a key is the one read
    {"ORDERS", R"([{"version":2,"version":1.5}])"},
    {"ORDERS", R"([{"orderChainId":184467440737095516160,"quantity":-9223372036854775809}])"},
    {"ORDERS", R"([{"account":"caf\u00e9 \ud83d\ude00 \/","rejectReason":"a|b","extra":1e400}])"},
    {"ORDERS", "[{\"account\":\"\xff\xfe\"}]"},  // bytes that are not UTF-8 pass through
    {"ORDERS", R"({"not":"a list"})"},
    {"POSITIONS", R"([{"positionKey":{"instrumentId":12345,"positionCode":"P"},"quantity":2}])"},
    {"POSITIONS", R"([{"positionKey":"x"}])"},
    {"POSITIONS", R"([{"time":1.5}])"},
    {"POSITIONS", R"([{"quantity":"12"}])"},
    {"INSTRUMENTS", R"([{"id":42,"precision":3,"additionalFields":{"a":"b"},"open":true}])"},
    {"INSTRUMENTS", R"([{"precision":3000000000}])"},
    {"INSTRUMENTS", R"([{"additionalFields":{"a":true}}])"},
    {"QUOTE", R"([{"symbol":"S","bid":1.25,"ask":2,"markPrice":null,"date":5},{"bid":1}])"},
    {"QUOTE", R"([{"symbol":"S","date":5.0}])"},
    {"TRADE", R"([{"symbol":"S","last":3,"volume":10,"quantity":1,"time":2,"lastDirection":-1}])"},
    {"TRADE", R"([{"symbol":1}])"},
    {"SUMMARY", R"([{"symbol":"S","dayHigh":"NaN","dayLow":"1.5","dayOpen":2,"openInterest":1}])"},
    {"SUMMARY", R"([{"dayHigh":" 1"}])"},
    {"SUMMARY", R"([{"dayHigh":true}])"},
    {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":["X","Y"]})"},
    {"SHORT_LOCATE_DESTINATIONS", R"({"destinationCodes":[1]})"},
    {"SHORT_LOCATE_ORDER", R"([{"orderId":1,"createdTime":1000,"state":"LOCATE_FILLED",)"
                           R"("offerQuantity":5,"offerPrice":0.5,"expiresIn":2000}])"},
    {"SHORT_LOCATE_ORDER", R"([{"createdTime":1000}])"},
    {"SHORT_LOCATE_UPDATE", R"({"id":"L1","status":"QUOTED","rate":0.1,"createdTime":1000})"},
    {"SHORT_LOCATE_QUOTE", R"({"requestId":"R","availableQuantity":3,"createdTime":1000})"},
    {"SHORT_LOCATE_STATUS", R"({"status":"FILLED","createdTime":1000})"},
    {"SHORT_LOCATE_REQUEST", R"({"id":"L","quantity":"many","createdTime":1000})"},
    {"RERU_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":"R1"}}})"},
    {"RERU_DEFAULT_BROKERAGE_ROUTING", R"({"defaultRoutes":{"A1":{"STOCK":1}}})"},
    {"USER_SETTINGS", R"({"settings":{"k":"v","k":"w"}})"},
    {"USER_SETTINGS", R"({"settings":null})"},
    {"LADDER", R"([{"orderBookSymbol":{"symbol":"S","modelFilter":"ORDER"},)"
               R"("bids":[{"price":1,"size":2,"marketMakerTOs":[{"exchangeCode":"X"}]}]}])"},
    {"LADDER", R"([{"orderBookSymbol":{"symbol":"S"}}])"},
    {"TIME_AND_SALE", R"([{"symbol":"S","list":[{"time":1,"price":2,"size":3,"type":"T"}]}])"},
    {"TIME_AND_SALE", R"([{"symbol":"S","list":[{"price":2,"size":3}]}])"},
    {"MESSAGE", R"([{"messageCategory":"TRADE_LOG","parametersTO":{"orderStatus":"REJECTED",)"
                R"("rejectReason":"R","symbol":"S","orderCode":"C"}}])"},
    {"MESSAGE", R"([{"messageCategory":"OTHER"}])"},
    {"SOMETHING_NEW", R"({"any":[1,2,{"b":1,"a":2}]})"},
    {"ORDERS", R"([{"instruments":)"
               "[[[[[[[[[[1]]]]]]]]]]"
               R"(}])"},
};

// Puts each body through five layouts: alone, twice behind a size prefix, body first, body between
// the other keys, and as an array. The table does not say which bodies are valid; the reference
// decides that, so a new row needs no expected result.
TEST(PushStream, EveryMessageTypeDecodesAsThroughAValue) {
  for (const Body& b : kBodies) {
    const std::string env = envelope(b.type, b.body);
    expect_same_frame(env);
    // The prefix is the byte count of one envelope, though two follow. One ORDERS body holds a|b
    // inside a string, so the character that joins the pieces also turns up within a piece.
    expect_same_frame(std::to_string(env.size()) + "|" + env + "|" + env);
    // The body before type and accountId is read after the envelope.
    expect_same_frame(R"({"body":)" + std::string(b.body) + R"(,"type":")" + b.type + R"("})");
    // Here the type is known when the body is reached but the accountId is not, and the accountId
    // is a number instead of a string.
    expect_same_frame(R"({"type":")" + std::string(b.type) + R"(","body":)" + b.body +
                      R"(,"accountId":3})");
    // The array form has no keys: type, accountId and body are told apart by position alone, so
    // the absent account has to be written as null.
    expect_same_frame(R"([")" + std::string(b.type) + R"(",null,)" + b.body + "]");
  }
}

// Goes through expect_same_piece, so the failure text of a lone envelope is compared too, not just
// the messages and lines of a frame. The pieces put their defects at different depths: in the
// envelope, in the body list, in a record, or after the closing brace.
TEST(PushStream, FramesAndEnvelopesFailAsThroughAValue) {
  // Inside the envelope object, the body list and the order object these brackets start three
  // levels down, so the nesting reaches 130 with deep and 131 with deeper. The test states no
  // limit; it needs both paths to give the same answer at each depth.
  const std::string deep = std::string(127, '[') + std::string(127, ']');
  const std::string deeper = std::string(128, '[') + std::string(128, ']');
  // The reference parses the whole envelope before it decodes a field, so malformed text outranks
  // a bad value even when it comes later. In the piece with "version":1.5 and then [tru], the
  // streamed path meets the version first and still has to give the reference's failure text.
  const std::string pieces[] = {
      R"({"type":"QUOTE","body":[{"symbol":"S"}],"type":"QUOTE"})",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"S",}]})",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"S"}]} x)",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"S"}] )",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"S","bid":1e400}]})",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"S","x":1e400}]})",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"S\u00"}]})",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"\ud800x"}]})",
      "{\"type\":\"QUOTE\",\"accountId\":1,\"body\":[{\"symbol\":\"a\tb\"}]}",
      R"({"type":"ORDERS","accountId":1,"body":[{"version":1.5,"legs":[tru]}]})",
      R"({"type":"ORDERS","accountId":1,"body":[{"legs":[{"price":1},{"price":[}]}]})",
      R"({"type":"ORDERS","accountId":1,"body":[{"instruments":)" + deep + "}]}",
      R"({"type":"ORDERS","accountId":1,"body":[{"instruments":)" + deeper + "}]}",
      R"({"type":"ORDERS","body":[1,2,)" + deeper + R"(],"accountId":1})",
      R"({"type":5,"accountId":1,"body":[]})",
      R"({"accountId":1,"body":[]})",
      R"(["QUOTE",1,[],4])",
      R"({"type":"QUOTE","accountId":1,"body":[{"symbol":"S"}]}})",
      R"({"type":"QUOTE"   ,  "accountId" : null , "body" :  [ { "symbol" : "S" } ]  }  )",
  };
  // A fatal check in expect_same_piece returns from that call only, so the pieces after a failing
  // one are still tested.
  for (const std::string& piece : pieces) expect_same_piece(piece);
}

// The reader's short paths (plain keys and strings, short numbers, a ':' or ',' right there) and
// what they leave to its general path: escapes, long numbers, exponents, white space, failures.
// The accountId of every kind, read as text without a value.
TEST(PushStream, ShortPathsAndTheirFallbacksReadAsThroughAValue) {
  // Many numbers come in pairs around a limit. 123456789012345 has 15 digits and 1234567890123456
  // has 16; -9223372036854775808 is the lowest 64-bit signed integer and -9223372036854775809 is
  // one below it; 18446744073709551616 is one above the highest unsigned one.
  const std::string quote_bodies[] = {
      R"([{"symbol":"S","bid":-0,"ask":-0.0,"markPrice":0,"date":-9223372036854775808}])",
      R"([{"symbol":"S","bid":123456789012345,"ask":1234567890.12345,"markPrice":0.1}])",
      R"([{"symbol":"S","bid":1234567890123456,"ask":1234567890.123456,"date":999999999999999}])",
      R"([{"symbol":"S","bid":0.000000000000001,"ask":0.00000000000001,"markPrice":1e2}])",
      R"([{"symbol":"S","bid":1E-2,"ask":-1.5e+3,"date":18446744073709551616}])",
      R"([{"symbol":"S","date":-9223372036854775809},{"symbol":"T","date":9223372036854775807}])",
      R"([{"symbol":"S","date":1234567890123456789},{"symbol":"T","date":-1234567890123456789}])",
      R"([{"sym\u0062ol":"S\"\u00e9","b\u0069d":1},{"symbol":"a\\b","bid":2}])",
      "[ {\t\"symbol\"\r\n:\n\"S\" ,\"bid\" : 1.25 } , {\"symbol\" :\"T\"}\n]",
      R"([{"symbol":"S","bid":01}])",
      R"([{"symbol":"S","bid":-}])",
      R"([{"symbol":"S","bid":1.}])",
      R"([{"symbol":"S","bid":-01}])",
      R"([{"symbol":"S","bid":.5}])",
      R"([{"symbol":"S","bid":0.5e}])",
      R"([{"symbol":"S","bid":1,}])",
      R"([{"symbol":"S"},])",
      R"([{"symbol":"S" "bid":1}])",
      R"([{"symbol" 1}])",
      R"([{,"symbol":"S"}])",
      R"([{"symbol":"S"}{}])",
      R"([{"symbol":"S)",
      R"([{"symbol)",
      R"([{"symbol":"S","bid":1)",
      R"([{"symbol":"S","bid":)",
      "[{\"symbol\":\"a\x01\"}]",
  };
  for (const std::string& body : quote_bodies) {
    // Type and account come first here, so both are known by the time the body is reached.
    expect_same_piece(R"({"type":"QUOTE","accountId":"A","body":)" + body + "}");
    // Now the body comes before its type is known. What follows a broken body matters as well:
    // after [{"symbol":"S the string never ends in the envelope above, while here the opening
    // quote of "type" closes it, so the two fail in different places.
    expect_same_piece(R"({"body":)" + body + R"(,"type":"QUOTE"})");
  }
  // These are pasted in as raw text, which is why nul and a lone minus sign can stand among them.
  // The last entry brings a second accountId key along, so in the object layouts below the key is
  // repeated.
  const std::string accounts[] = {
      R"("A1")", R"("")",           "12",      "-0",   "1.5", "1e400",     "18446744073709551616",
      R"({"b":1,"a":[2]})", R"([1,"x"])", "true",    "null", "nul", R"("A1)",     "-",
      R"("A1","accountId":"A2")",
  };
  for (const std::string& account : accounts) {
    expect_same_piece(R"({"type":"ORDERS","accountId":)" + account + R"(,"body":[{}]})");
    expect_same_piece(R"({"type":"ORDERS","body":[{}],"accountId":)" + account + "}");
    // In the array layout the entry with the second accountId puts a colon between list elements,
    // so what was a repeated key in the two objects above is malformed JSON here.
    expect_same_piece(R"(["ORDERS",)" + account + R"(,[{}]])");
  }
}

// Mangled frames (inserted, deleted and cut bytes): what the reference makes of them.
TEST(PushStream, MangledFramesDecodeAsThroughAValue) {
  // One long frame collects the bodies, so damage to one piece also shows what becomes of its
  // neighbours, for instance when a lost quote or bar runs two of them together.
  std::string seed = "12|0b9c6e2a-7d4f-4c1e-9a3b-5f8e2d1c0a7b";
  for (const Body& b : kBodies) {
    // Not the types that read the clock (a short-locate update that lost its createdTime to the
    // mangling). MESSAGE stays: a mangled one must write its lines as the reference does.
    const std::string_view type = b.type;
    // With a start position of 0, rfind can match nowhere but at the front, which makes this a
    // prefix test.
    if (type.rfind("SHORT_LOCATE", 0) == 0) continue;
    seed += "|" + envelope(b.type, b.body);
  }

  // Chosen so that an insertion often changes the structure: JSON punctuation, the bar between
  // pieces, characters of numbers, and the letters of true, false and null. The last two are a
  // control character and a byte that never occurs in UTF-8.
  const std::string alphabet = "{}[]\":,|\\0123456789.eE+-truefalsnl \x01\xff";
  // The seed is fixed and the raw output is reduced with %, because the standard defines the
  // sequence of mt19937 but not that of its distributions. A failing frame therefore comes back on
  // the next run. An added draw, or a changed body in the table, shifts the frames that follow.
  std::mt19937 rng(20240602);
  for (int round = 0; round < 600; ++round) {
    // Each round starts from a fresh copy, so damage does not build up from one round to the next.
    std::string frame = seed;
    // The remainder is 0 to 11, so a round makes 1 to 12 edits.
    const int edits = 1 + static_cast<int>(rng() % 12);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size: an insertion there appends, but there is no byte to
      // erase. The size is read anew each time because earlier edits have changed it.
      const std::size_t at = rng() % (frame.size() + 1);
      if (rng() % 2) {
        // An edit that draws an erasure at the very end does nothing, so a round can make fewer
        // changes than it drew.
        frame.insert(at, 1, alphabet[rng() % alphabet.size()]);
      } else if (at < frame.size()) {
        frame.erase(at, 1);
      }
    }
    expect_same_frame(frame);
    // The cut may keep anything from no byte to the whole frame, so the empty frame is a possible
    // input too.
    expect_same_frame(frame.substr(0, rng() % (frame.size() + 1)));
  }
}

// ---- the record readers, value against text ----

struct Part {
  // The table below gives name no absence rule, so {} and {"n":1} are probes for a missing name,
  // while a missing n keeps its 0: {"name":"p"} gives p and 0.
  std::string name;
  std::int64_t n = 0;
  // Compares member by member, and Probe's own comparison relies on it for part, maybe_part and
  // parts.
  bool operator==(const Part&) const = default;
};

// One field of every shared rule, with each absence rule.
struct Probe {
  std::string text;
  std::optional<std::string> maybe_text;
  std::optional<std::string> lenient;
  std::optional<double> loose;
  std::int64_t i = 0;
  std::optional<std::int64_t> maybe_i;
  std::optional<std::int32_t> small;
  double f = 0;
  std::optional<double> maybe_f;
  bool b = false;
  // The one field whose absence rule differs between the two forms of a record: an object may
  // leave it out, an array may not.
  std::optional<bool> maybe_b;
  std::optional<nlohmann::json> any;
  nlohmann::json json;
  // Two unordered maps are equal when they hold the same pairs, so the order in which either path
  // inserted them does not matter.
  std::optional<std::unordered_map<std::string, std::string>> map;
  Part part;
  std::optional<Part> maybe_part;
  std::vector<Part> parts;
  std::optional<std::vector<std::string>> texts;
  bool operator==(const Probe&) const = default;
};

}  // namespace
}  // namespace tellaro::dxtrade

namespace tellaro::json {

// A specialization has to stand in a namespace that encloses its template, so the test's own
// namespaces are closed before it and opened again after. It also has to come before the first use
// of the table, and Probe's table names Part.
template <>
struct RecordTable<dxtrade::Part> {
  static constexpr std::string_view expecting = "struct Part";
  // The order here is the order of the array form: ["b",2] is read as name b and n 2.
  static constexpr std::array fields = {
      field<&dxtrade::Part::name, rule::Text>("name"),
      field<&dxtrade::Part::n, rule::I64, Absence::Default>("n"),
  };
};

// A Probe member that is missing from this table would keep its default on both paths and compare
// equal, so its rule would go untested without a failure. A new member needs an entry here as well
// as probes.
template <>
struct RecordTable<dxtrade::Probe> {
  using P = dxtrade::Probe;
  static constexpr std::string_view expecting = "struct Probe";
  // The array's type is deduced, which works only if each field call returns the same type,
  // whatever its member and rule. The position matters too: the array probes list 18 values in
  // this order, and one of them adds a 19th.
  static constexpr std::array fields = {
      field<&P::text, rule::Text>("text"),
      field<&P::maybe_text, rule::OptionalText>("maybe_text"),
      field<&P::lenient, rule::LenientText>("lenient"),
      field<&P::loose, rule::LenientNumber>("loose"),
      field<&P::i, rule::I64, Absence::Default>("i"),
      field<&P::maybe_i, rule::OptionalI64>("maybe_i"),
      field<&P::small, rule::OptionalI32>("small"),
      field<&P::f, rule::F64, Absence::Default>("f"),
      field<&P::maybe_f, rule::OptionalF64>("maybe_f"),
      field<&P::b, rule::Bool, Absence::Default>("b"),
      field<&P::maybe_b, rule::OptionalBool, Absence::RequiredInArray>("maybe_b"),
      field<&P::any, rule::AnyValue>("any"),
      field<&P::json, rule::Json>("json"),
      field<&P::map, rule::TextMap>("map"),
      field<&P::part, rule::Record<dxtrade::Part>, Absence::Default>("part"),
      field<&P::maybe_part, rule::OptionalRecord<dxtrade::Part>>("maybe_part"),
      field<&P::parts, rule::List<rule::Record<dxtrade::Part>>, Absence::Default>("parts"),
      field<&P::texts, rule::OptionalList<rule::Text>>("texts"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade {
namespace {

// Reads `text` with the reader `from_value` over its parsed value, and with `from_stream`
// straight from it: the same result, or the same failure text.
template <class T, class FromValue, class FromStream>
void expect_same_read(const std::string& text, FromValue from_value, FromStream from_stream) {
  // Both sides start from the same text, but only this one checks all of it before a field is
  // looked at. That makes its error the standard for malformed text.
  auto value = json::parse_json(text);
  json::Reader reader(text);
  auto streamed = from_stream(reader);
  // A record reader stops at the end of its value, so finish is what notices leftovers, as in
  // {"text":"t"} x. It is asked only after a success, since an earlier error must not be replaced.
  // Its error is moved into streamed so that the checks below treat both kinds alike.
  if (streamed.ok()) {
    auto end = reader.finish();
    if (!end) streamed = std::move(end).error();
  }
  if (!value) {
    ASSERT_FALSE(streamed.ok()) << text;
    // The reader's own flag separates malformed text from well-formed text that breaks a field
    // rule. It must be set here and must stay clear in the branch for rule failures below.
    EXPECT_TRUE(reader.failed()) << text;
    EXPECT_EQ(streamed.error().message, value.error().message) << text;
    return;
  }
  // The tree is handed over and not used again; the checks that follow need only the two results.
  auto read = from_value(std::move(*value));
  // Fatal, since the branches below take the value or the error of both sides after testing read
  // alone.
  ASSERT_EQ(streamed.ok(), read.ok()) << text;
  if (read.ok()) {
    // Uses the record's own comparison inside a plain truth check, so a failure shows the input
    // text, which is enough to repeat the case.
    EXPECT_TRUE(*streamed == *read) << text;
  } else {
    EXPECT_FALSE(reader.failed()) << text;
    EXPECT_EQ(streamed.error().message, read.error().message) << text;
  }
}

TEST(PushStream, RecordsReadAsFromAValue) {
  // A JSON tree keeps its keys sorted, so the reference meets them in that order and not in text
  // order. With f, b, i and text all wrong, the streamed path reads f first but has to report b.
  // For a repeated key only the last value counts: "i":"z","i":3 reads as 3.
  const std::string probes[] = {
      R"({"text":"t"})",
      R"({"text":"t","maybe_text":null,"lenient":12.0,"loose":"5","i":-9223372036854775808,)"
      R"("maybe_i":null,"small":-2147483648,"f":5,"maybe_f":-0,"b":true,"maybe_b":null,)"
      R"("any":{"b":[1,"x"],"a":null},"json":null,"map":{"k":"v"},"part":{"name":"p"},)"
      R"("maybe_part":null,"parts":[{"name":"a","n":1},["b",2]],"texts":["x","y"]})",
      R"(["t","m",true,7,1,2,3,4.5,null,false,true,[],{},null,["p"],null,[],null])",
      R"(["t","m",true,7,1,2,3,4.5,null,false,true,[],{},null,["p"],null,[],null,1])",
      R"(["t","m",true,7,1,2,3,4.5,null,false])",  // maybe_b is required in the array form
      R"(["t"])",
      R"([])",
      R"({})",
      R"({"text":1})",
      R"({"text":null})",
      R"({"text":"t","maybe_text":5})",
      R"({"text":"t","i":1.0})",
      R"({"text":"t","i":9223372036854775808})",
      R"({"text":"t","i":"1"})",
      R"({"text":"t","small":2147483648})",
      R"({"text":"t","small":-1e0})",
      R"({"text":"t","f":"1.5"})",
      R"({"text":"t","f":null})",
      R"({"text":"t","maybe_f":[1]})",
      R"({"text":"t","b":0})",
      R"({"text":"t","maybe_b":"true"})",
      R"({"text":"t","map":[]})",
      R"({"text":"t","map":{"k":1}})",
      R"({"text":"t","part":"p"})",
      R"({"text":"t","part":{}})",
      R"({"text":"t","part":{"name":"p","n":1.5}})",
      R"({"text":"t","maybe_part":[1]})",
      R"({"text":"t","parts":null})",
      R"({"text":"t","parts":[{"name":"a"},{"n":1},{"name":3}]})",
      R"({"text":"t","parts":[["a",1,2]]})",
      R"({"text":"t","texts":["x",null]})",
      R"({"text":"t","texts":"x"})",
      R"({"text":"t","f":"x","b":"y","i":"z","text":2})",  // the lowest failing key is reported
      R"({"text":2,"text":"t"})",
      R"({"text":"t","i":"z","i":3})",
      R"({"text":"t","unknown":{"deep":[1,2,{"x":1e400}]}})",
      R"({"text":"t","i":1e400})",
      R"({"text":"t","i":12345678901234567890123})",
      R"({"text":"t","f":12345678901234567890123})",
      R"({"text":"t","f":1.7976931348623157e308,"maybe_f":4.9e-324,"loose":2.5e-7})",
      R"({"text":"t","f":0.1e1,"maybe_f":123456789012345678,"loose":1e22})",
      R"({"text":"t","lenient":[1,{"b":2,"a":3}],"loose":18446744073709551615})",
      R"({"text":"\u0041\n\"\\","maybe_text":"\ud83d\ude00"})",
      // Numbers read without a value, and what falls back to one.
      R"({"text":"t","i":9223372036854775807,"maybe_i":-9223372036854775808,"small":2147483647})",
      R"({"text":"t","maybe_i":9223372036854775808})",
      R"({"text":"t","maybe_i":18446744073709551615})",
      R"({"text":"t","maybe_i":18446744073709551616})",
      R"({"text":"t","maybe_i":-9223372036854775809})",
      R"({"text":"t","maybe_i":-0})",
      R"({"text":"t","i":-0})",
      R"({"text":"t","maybe_i":1e2})",
      R"({"text":"t","maybe_i":2.0})",
      R"({"text":"t","maybe_i":true})",
      R"({"text":"t","maybe_i":"5"})",
      R"({"text":"t","maybe_i":nul})",
      R"({"text":"t","small":-2147483649})",
      R"({"text":"t","small":4294967296})",
      R"({"text":"t","small":-0})",
      R"({"text":"t","small":null,"maybe_f":null,"loose":null})",
      R"({"text":"t","f":-0,"maybe_f":-0.0,"loose":-0})",
      R"({"text":"t","f":18446744073709551615,"maybe_f":-9223372036854775808,"loose":1E-400})",
      R"({"text":"t","f":1e308,"maybe_f":1e400})",
      R"({"text":"t","maybe_f":"1.5"})",
      R"({"text":"t","maybe_f":nul})",
      R"({"text":"t","loose":"1.5","maybe_b":null})",
      R"({"text":"t","loose":{"a":[1e400]}})",
      R"({"text":"t","loose":[1,{"a":1,"a":"x"}],"maybe_b":1})",
      R"({"text":"t","loose":tru})",
      R"({"text":"t","any":null,"map":null})",
      R"(["t",null,null,-0,9223372036854775808])",
      R"(["t",null,null,"x",1,1e400])",
      R"("text")",
      R"(17)",
      R"(null)",
      R"(true)",
      R"({"text":"t",)",
      R"({"text":"t" "i":1})",
      R"({"text":"t","parts":[{"name":"a"},])",
      R"({"text":"t","i":01})",
      R"({"text":"t","i":-})",
      R"({"text":"t","i":1.})",
      R"({"text":"t","b":tru})",
      R"({"text":"t","x":nul})",
      R"({"text":"t"} x)",
      R"({"text":"t","f":"x","z":[})",  // a failed field, then malformed text
      R"({"text":"t","parts":[{"name":1},{"name":)",
  };
  for (const std::string& text : probes) {
    // The record type does not appear in the helper's parameters and cannot be deduced, so each
    // call names it. The lambdas pick the Probe version of the two record readers.
    expect_same_read<Probe>(
        text, [](nlohmann::json v) { return json::record_from_value<Probe>(std::move(v)); },
        [](json::Reader& r) { return json::record_from_stream<Probe>(r); });
  }

  // The model records the push channel reads.
  const std::string orders[] = {
      R"([{"orderId":1,"legs":[{"price":"NaN","quantity":2}],"instruments":{"b":1,"a":2}}])",
      R"([{"legs":[{},"x"]}])",
      R"([{"version":1.0},{"version":"x"}])",
      // Ids read as text, from every kind of number and from other values.
      R"([{"orderId":-0,"orderChainId":0},{"orderId":12.50,"orderChainId":1E-7}])",
      R"([{"orderId":18446744073709551616,"orderChainId":-9223372036854775809}])",
      R"([{"orderId":18446744073709551615,"orderChainId":-9223372036854775808}])",
      R"([{"orderId":123456789012345678901234,"orderChainId":1.5e300}])",
      R"([{"orderId":true,"orderChainId":[1,{"a":2.0}]},{"orderId":null,"orderChainId":"7"}])",
      R"([{"orderId":1e400}])",
      R"([{"orderId":01}])",
      R"([[1,2,3,4,5]])",
      R"({})",
  };
  for (const std::string& text : orders) {
    // The model's own functions are passed in directly and read a whole list, which makes {} a
    // probe for the wrong outer type. In the second list the bad element follows a good one inside
    // legs, two lists deep.
    expect_same_read<std::vector<Order>>(text, &order_from_json_value, &order_from_json_stream);
  }
  for (const std::string& text : {std::string(R"({"positionKey":{"instrumentId":1}})"),
                                  std::string(R"({"positionKey":[1,2,3]})"),
                                  std::string(R"({"stopLoss":[1],"takeProfit":null})")}) {
    expect_same_read<Position>(text, &position_from_json_value, &position_from_json_stream);
  }
  for (const std::string& text : {std::string(R"({"id":1.5,"open":null})"),
                                  std::string(R"({"additionalFields":{"a":"b","a":"c"}})")}) {
    // The second text repeats the key a inside a map, so both paths have to settle on the same one
    // of b and c.
    expect_same_read<Instrument>(text, &instrument_from_json_value, &instrument_from_json_stream);
  }
  for (const std::string& text :
       {std::string("null"), std::string("[1,2]"), std::string(R"({"equity":true})")}) {
    // The result is itself optional, so a bare null is an input of its own here, next to an array
    // and a field of the wrong type.
    expect_same_read<std::optional<AccountMetrics>>(text, &account_metrics_from_json_value,
                                                    &account_metrics_from_json_stream);
  }
}

}  // namespace
}  // namespace tellaro::dxtrade
