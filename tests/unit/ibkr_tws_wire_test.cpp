/*
 * Checks the TWS byte format from the bottom up, with no socket: length-prefixed frames,
 * NUL-terminated fields inside them, number parsing, then whole requests and replies. Requests are
 * built by the client code and split back into fields to compare. Replies are built as field lists
 * by the simulator's message functions, stripped of their message id and handed to a decoder
 * through a FieldReader. The reader holds the position and a failed flag, so fields must be read
 * in wire order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "ibkr/tws/replies.hpp"
#include "ibkr/tws/requests.hpp"
#include "ibkr/tws/wire.hpp"
#include "sim_messages.hpp"

namespace tws = tellaro::ibkr::tws;
namespace msg = tellaro::sim::msg;

namespace {

// Builds the string byte by byte, so zeros can stand in it; a plain literal turned into a string
// would end at the first zero.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Reads a message the simulator builds, past its message id.
tws::FieldReader reader_for(const std::vector<std::string>& fields) {
  // The decoders expect the reader to stand after the message id, so fields[0] is dropped. The
  // list must not be empty, or begin() + 1 would pass its end.
  std::vector<std::string> rest(fields.begin() + 1, fields.end());
  return tws::FieldReader(rest);
}

TEST(TwsFraming, LengthIsFourBytesBigEndian) {
  EXPECT_EQ(tws::frame("abc"), bytes({0, 0, 0, 3}) + "abc");
  // 258 is 1 * 256 + 2, so the last two length bytes are 1 and 2. A swapped byte order would show
  // here.
  EXPECT_EQ(tws::frame(std::string(258, 'x')).substr(0, 4), bytes({0, 0, 1, 2}));
}

TEST(TwsFraming, TakesWholeFramesOnlyAndKeepsTheRest) {
  // The second frame is 4 length bytes and 3 of payload; the first 5 bytes leave it with its full
  // length but only the "t".
  std::string buffer = tws::frame("one") + tws::frame("two").substr(0, 5);
  EXPECT_EQ(tws::take_frame(buffer).value(), "one");
  // value() succeeds and holds no frame: an incomplete frame is not an error. The partial bytes
  // must stay in the buffer, or the "wo" added next could not complete "two".
  EXPECT_EQ(tws::take_frame(buffer).value(), std::nullopt);
  buffer += "wo";
  EXPECT_EQ(tws::take_frame(buffer).value(), "two");
  EXPECT_TRUE(buffer.empty());
}

TEST(TwsFields, WriterTable) {
  // The expected strings give their length because they contain NULs. The two booleans are written
  // as two adjacent literals, since "\00" in one literal would be read as a single octal escape.
  // An absent value and the unset markers all become an empty field, which is just the terminator.
  struct Case {
    std::string got;
    std::string want;
  } cases[] = {
      {tws::FieldWriter().text("AAPL").payload(), std::string("AAPL\0", 5)},
      {tws::FieldWriter().integer(-5).payload(), std::string("-5\0", 3)},
      {tws::FieldWriter().real(1.5).payload(), std::string("1.5\0", 4)},
      {tws::FieldWriter().optional_real(std::nullopt).payload(), std::string("\0", 1)},
      {tws::FieldWriter().optional_real(tws::kUnsetDouble).payload(), std::string("\0", 1)},
      {tws::FieldWriter().optional_integer(tws::kUnsetInt).payload(), std::string("\0", 1)},
      {tws::FieldWriter().boolean(true).boolean(false).payload(), std::string("1\0"
                                                                              "0\0",
                                                                              4)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(TwsFields, SplitKeepsEmptyFieldsAndAnUnterminatedLast) {
  // A NUL ends a field and does not separate two: "a", an empty field and "b" are terminated, and
  // the "c" left at the end still counts, which makes four. The optional second argument stops the
  // split after that many fields.
  const std::string payload("a\0\0b\0c", 6);
  EXPECT_EQ(tws::split_fields(payload), (std::vector<std::string>{"a", "", "b", "c"}));
  EXPECT_EQ(tws::split_fields(payload, 2), (std::vector<std::string>{"a", ""}));
  struct Case {
    std::string payload;
    std::size_t fields;
  };
  const Case cases[] = {
      {"", 0}, {payload, 4}, {std::string("a\0", 2), 1}, {std::string(3, '\0'), 3}, {"x", 1}};
  for (const auto& c : cases) {
    EXPECT_EQ(tws::count_fields(c.payload), c.fields) << c.payload.size();
    // Counting must follow the same rules as splitting, so that a count taken beforehand matches
    // what a split would yield.
    EXPECT_EQ(tws::count_fields(c.payload), tws::split_fields(c.payload).size());
  }
}

// The largest double stands for "no value" on the wire, in either spelling of its exponent. A
// plain 0 is a real value and must not be taken for absent.
TEST(TwsFields, OptionalRealReadsEmptyAndMaxValueAsAbsent) {
  struct Case {
    std::string text;
    std::optional<double> want;
  } cases[] = {{"", std::nullopt},
               {"1.7976931348623157E308", std::nullopt},
               {"1.7976931348623157e+308", std::nullopt},
               {"2.5", 2.5},
               {"-0.25", -0.25},
               {"0", 0.0}};
  for (const auto& c : cases) {
    tws::FieldReader r({c.text});
    EXPECT_EQ(r.optional_real(), c.want) << c.text;
    // Absent is a valid reading, so it must not set the failed flag.
    EXPECT_FALSE(r.failed()) << c.text;
  }
}

TEST(TwsFields, BadOrMissingFieldsMarkTheReaderFailed) {
  struct Case {
    std::vector<std::string> fields;
    // How many int32 reads to make. 2147483648 is one past the int32 maximum, and the last row
    // reads twice from a single field, so its second read runs off the end.
    int reads;
  } cases[] = {{{"abc"}, 1}, {{"2147483648"}, 1}, {{"1.5"}, 1}, {{"1"}, 2}};
  for (const auto& c : cases) {
    tws::FieldReader r(c.fields);
    for (int i = 0; i < c.reads; ++i) r.int32();
    EXPECT_TRUE(r.failed()) << c.fields[0];
  }
  // An empty field is present and reads as 0, unlike a missing one, which fails the reader.
  tws::FieldReader empty_int({""});
  EXPECT_EQ(empty_int.int32(), 0);
  EXPECT_FALSE(empty_int.failed());
}

TEST(TwsFields, NumbersPastTheDoubleRange) {
  // Too close to zero reads as zero with its sign; too large fails the read (and its message).
  struct Case {
    std::string text;
    bool fails;
    // The exponent alone does not decide a case: 0.001e312 is 1e309 and 18e307 is 1.8e308, both
    // just over the largest double of about 1.798e308, while 0.00001e-320 is 1e-325 and rounds to
    // zero. 4.9e-324 and 1e-310 are subnormal but representable, so they must keep their value.
    double want;
  } cases[] = {{"1e-400", false, 0.0},
               {"-1e-400", false, -0.0},
               {"0.00001e-320", false, 0.0},
               {"-123e-999999999999", false, -0.0},
               {"4.9e-324", false, 4.9e-324},
               {"1e-310", false, 1e-310},
               {"1e400", true, 0},
               {"-1e400", true, 0},
               {"0.001e312", true, 0},
               {"18e307", true, 0},
               {"1e99999999999999999999", true, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    tws::FieldReader real({c.text});
    double value = real.real();
    EXPECT_EQ(real.failed(), c.fails);
    if (c.fails) continue;
    EXPECT_EQ(value, c.want);
    // 0.0 and -0.0 compare equal, so the sign needs its own check.
    EXPECT_EQ(std::signbit(value), std::signbit(c.want));
    tws::FieldReader optional({c.text});
    EXPECT_EQ(optional.optional_real(), c.want);
    EXPECT_FALSE(optional.failed());
  }
}

TEST(TwsFields, OneSignAtMost) {
  struct Case {
    std::string text;
    std::optional<int64_t> want;
  } cases[] = {{"+5", 5},
               {"-5", -5},
               {"+-5", std::nullopt},
               {"-+5", std::nullopt},
               {"++5", std::nullopt},
               {"--5", std::nullopt},
               {"+", std::nullopt},
               {"-", std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tws::parse_int(c.text), c.want);
    tws::FieldReader r({c.text});
    // A failed read gives 0, the same number a real zero gives; only failed() tells them apart.
    EXPECT_EQ(r.int64(), c.want.value_or(0));
    EXPECT_EQ(r.failed(), !c.want);
    std::optional<double> real;
    if (c.want) real = static_cast<double>(*c.want);
    EXPECT_EQ(tws::parse_double(c.text), real);
  }
}

TEST(TwsRequests, HandshakeAndStartApi) {
  // The length 9 covers just the "v100..176" text. The four bytes "API" and NUL come before it and
  // are outside the count.
  EXPECT_EQ(tws::handshake_prefix(100, 176),
            std::string("API\0", 4) + bytes({0, 0, 0, 9}) + "v100..176");
  EXPECT_EQ(tws::split_fields(tws::start_api(7)), (std::vector<std::string>{"71", "2", "7", ""}));
}

TEST(TwsRequests, PlaceOrderLeadsWithIdContractAndOrder) {
  tws::Contract c;
  c.symbol = "AAPL";
  c.sec_type = "STK";
  c.exchange = "SMART";
  c.currency = "USD";
  tws::Order o;
  o.action = "BUY";
  o.total_quantity = 10;
  o.order_type = "MKT";
  o.tif = "GTC";
  o.account = "DU1";
  auto f = tws::split_fields(tws::place_order(42, c, o));
  // Stops the test before begin() + 24 could pass the end. The comparison covers the leading 24
  // fields, with the order starting at index 16 with "BUY"; the fields behind them are not
  // compared.
  ASSERT_GT(f.size(), 25u);
  // id; contract: con id, symbol, type, expiry, strike, right, multiplier, exchange, primary
  // exchange, currency, local symbol, trading class, security id type and id; then the order
  const std::vector<std::string> want = {"3",   "42",    "0",   "AAPL", "STK", "",    "0", "",
                                         "",    "SMART", "",    "USD",  "",    "",    "",  "",
                                         "BUY", "10",    "MKT", "",     "",    "GTC", "",  "DU1"};
  EXPECT_EQ(std::vector<std::string>(f.begin(), f.begin() + 24), want);
}

TEST(TwsDecode, OpenOrderFromTheSimulatorLayout) {
  msg::SimOpenOrder o;
  o.order_id = -5;
  o.contract.symbol = "MSFT";
  o.contract.con_id = 272093;
  o.action = "SSHORT";
  o.quantity = "12.5";
  o.order_type = "STP LMT";
  o.lmt_price = "301.25";
  o.tif = "GTD";
  o.account = "DU9";
  o.status = "PreSubmitted";
  // The values differ from one another, so a decoder that is off by one field shows up as a
  // mismatch. The negative order id must survive as well.
  auto r = reader_for(msg::open_order(o));
  auto got = tws::decode_open_order(r);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->order.order_id, -5);
  EXPECT_EQ(got->contract.con_id, 272093);
  EXPECT_EQ(got->contract.symbol, "MSFT");
  EXPECT_EQ(got->order.action, "SSHORT");
  EXPECT_EQ(got->order.total_quantity, 12.5);
  EXPECT_EQ(got->order.order_type, "STP LMT");
  EXPECT_EQ(got->order.lmt_price, 301.25);
  EXPECT_EQ(got->order.tif, "GTD");
  EXPECT_EQ(got->order.account, "DU9");
  EXPECT_EQ(got->state.status, "PreSubmitted");
}

TEST(TwsDecode, OpenOrderWithUnsetLimitPriceAndTruncatedMessage) {
  msg::SimOpenOrder o;
  o.order_type = "MKT";
  auto fields = msg::open_order(o);
  auto r = reader_for(fields);
  auto got = tws::decode_open_order(r);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->order.lmt_price, std::nullopt);
  EXPECT_EQ(got->state.status, "Submitted");

  // With the last 20 fields gone the decoder must return nothing, not an order filled in halfway.
  // The message must have at least 20 fields, since the subtraction is unsigned.
  fields.resize(fields.size() - 20);
  auto cut = reader_for(fields);
  EXPECT_FALSE(tws::decode_open_order(cut));
}

TEST(TwsDecode, PnlFieldsFollowTheServerVersion) {
  struct Case {
    int version;
    std::optional<double> unrealized;
    std::optional<double> realized;
  } cases[] = {{128, std::nullopt, std::nullopt}, {129, 2.0, std::nullopt}, {176, 2.0, 3.0}};
  for (const auto& c : cases) {
    // Builds the layout that belongs to the version: daily P&L alone at 128, unrealized added at
    // 129, realized from 135 on. The decoder gets the same version and must leave the values that
    // layout lacks absent, without failing.
    auto fields = c.version >= 135   ? msg::pnl("9", "1", "2", "3")
                  : c.version >= 129 ? std::vector<std::string>{"94", "9", "1", "2"}
                                     : std::vector<std::string>{"94", "9", "1"};
    auto r = reader_for(fields);
    auto got = tws::decode_pnl(r, c.version);
    ASSERT_TRUE(got) << c.version;
    EXPECT_EQ(got->req_id, 9);
    EXPECT_EQ(got->daily_pnl, 1.0);
    EXPECT_EQ(got->unrealized_pnl, c.unrealized) << c.version;
    EXPECT_EQ(got->realized_pnl, c.realized) << c.version;
  }
}

TEST(TwsDecode, ContractDataSplitsTradingHours) {
  msg::SimContractDetails d;
  d.contract.con_id = 265598;
  d.contract.symbol = "AAPL";
  d.contract.multiplier = "100";
  d.min_tick = "0.01";
  d.long_name = "APPLE INC";
  d.trading_hours = "20261215:0400-20261215:2000;20261216:CLOSED;20261217:0400-20261217:2000";
  auto r = reader_for(msg::contract_data("7", d));
  int32_t req = 0;
  // The request id comes back through `req`, apart from the returned details.
  auto got = tws::decode_contract_data(r, req);
  ASSERT_TRUE(got);
  EXPECT_EQ(req, 7);
  EXPECT_EQ(got->contract.con_id, 265598);
  EXPECT_EQ(got->contract.symbol, "AAPL");
  EXPECT_EQ(got->contract.multiplier, "100");
  // Not set by this test; the value comes from the simulator's side.
  EXPECT_EQ(got->contract.primary_exchange, "NASDAQ");
  EXPECT_EQ(got->min_tick, 0.01);
  EXPECT_EQ(got->long_name, "APPLE INC");
  // The text is cut at each semicolon, and a closed day stays as a piece of its own.
  EXPECT_EQ(got->trading_hours,
            (std::vector<std::string>{"20261215:0400-20261215:2000", "20261216:CLOSED",
                                      "20261217:0400-20261217:2000"}));
}

TEST(TwsDecode, ManagedAccountsDropEmptyPieces) {
  for (const char* text : {"DU1,,U2,", ",DU1,U2", "DU1,U2"}) {
    auto r = reader_for(msg::managed_accounts(text));
    EXPECT_EQ(tws::decode_managed_accounts(r), (std::vector<std::string>{"DU1", "U2"})) << text;
  }
  // With nothing between the commas the result is an empty list, not a list holding an empty name.
  for (const char* text : {"", ",", ",,"}) {
    auto r = reader_for(msg::managed_accounts(text));
    EXPECT_EQ(tws::decode_managed_accounts(r), std::vector<std::string>{}) << text;
  }
}

}  // namespace
