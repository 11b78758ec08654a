/*
 * Checks how the client decodes backslash-u escapes in text a TWS peer sends. The first test calls
 * the decoder directly on a table; the second sends the same kind of text from a simulator through
 * a connected client. Handlers go onto the simulator before the client connects, and each builds
 * its reply from the id found in the request.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "ibkr/tws/client.hpp"
#include "ibkr/tws/replies.hpp"
#include "ibkr_test_support.hpp"
#include "tws_sim.hpp"

namespace tws = tellaro::ibkr::tws;
namespace sim = tellaro::sim;
namespace msg = tellaro::sim::msg;

namespace {

using Fields = sim::Fields;
using tellaro::ibkr::testing::connect_client;

TEST(TwsUnicodeEscapes, DecodeToUtf8AndLeaveWhatNamesNoCharacter) {
  struct Case {
    std::string wire, text;
  };
  // Whatever is not a whole escape stays as written. In the last row the wire holds two
  // backslashes before u00e9: the first is kept as text and the second opens the escape, giving
  // one backslash and then the letter.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"", ""},
      {"NESTL\\u00c9 SA", "NESTL\u00c9 SA"},
      {"\\u00C9\\u00e9", "\u00c9\u00e9"},               // either case of hex digits
      {"storniert \\u2013 ok", "storniert \u2013 ok"},  // three UTF-8 bytes
      {"\\ud83d\\ude00!", "\U0001F600!"},               // a surrogate pair is one character
      {"\\u0041\\u007a", "Az"},
      {"\\ud83d alone", "\\ud83d alone"},  // half a pair
      {"\\ude00", "\\ude00"},
      {"\\u12", "\\u12"},  // cut short
      {"\\u12g4 x", "\\u12g4 x"},
      {"C:\\users\\me", "C:\\users\\me"},
      {"\\\\u00e9", "\\\u00e9"},
  };
  for (const Case& c : cases) EXPECT_EQ(tws::decode_unicode_escapes(c.wire), c.text) << c.wire;
}

// TWS writes these texts in ASCII with escapes; the simulator does the same, so the client must
// give back what was meant.
TEST(TwsUnicodeEscapes, NoticeTextsAndLongNamesArriveAsMeant) {
  const std::string notice = "Order Canceled - reason: \u00fcber die API \u2013 storniert";
  const std::string long_name = "NESTL\u00c9 SA-REG";
  sim::TwsSim server;
  // The notice carries the id taken from the request, 17 here, so that it reaches the stream
  // cancel_order returned.
  server.on(4, [&](const Fields& r) {
    return std::vector<Fields>{msg::error(std::stoi(r[2]), 202, notice)};
  });
  server.on(9, [&](const Fields& r) {
    msg::SimContractDetails d;
    d.contract.con_id = 38708077;
    d.contract.symbol = "NESN";
    d.long_name = long_name;
    return std::vector<Fields>{msg::contract_data(r[2], d), msg::contract_data_end(r[2])};
  });
  auto client = connect_client(server, 3);
  ASSERT_TRUE(client);

  auto cancel = client->cancel_order(17, "");
  ASSERT_TRUE(cancel) << cancel.error().text;
  auto event = cancel->next();
  ASSERT_TRUE(event);
  // The pointer points into `event`, which must outlive it.
  auto* n = std::get_if<tws::Notice>(&*event);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->message, notice);

  tws::Contract c;
  c.symbol = "NESN";
  c.sec_type = "STK";
  auto details = client->contract_details(c);
  ASSERT_TRUE(details) << details.error().text;
  ASSERT_EQ(details->size(), 1u);
  EXPECT_EQ(details->front().long_name, long_name);
}

}  // namespace
