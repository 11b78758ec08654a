/*
 * Checks the text written for a Config: the exact layout from render_config, and the number and
 * string forms from toml_float and toml_string. The layout cases fix the bytes, while the round
 * trip feeds the text to parse_config and expects the same record back, then the same bytes again.
 * Together they require that values needing quotes, escapes or exponents survive a rewrite of the
 * file.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "config/config.hpp"
#include "config/schema.hpp"
#include "config/toml_writer.hpp"

namespace tellaro::config {
namespace {

Config sample() {
  Config c;
  c.broker.base_url = "https://demo.example/";
  c.hotkeys = default_hotkeys();
  return c;
}

TEST(ConfigWriter, Layout) {
  struct Case {
    const char* name;
    std::function<void(Config&)> change;
    std::string text;
  };
  // Opens with a break, which forms the blank line after the broker section. Unset optional fields
  // are left out entirely: there is no account id, no debug_log, and no quantity for the close
  // actions.
  const std::string defaults_tail =
      "\n[account]\nallow_live = false\n"
      "\n[tui]\nrefresh_ms = 100\n"
      "\n[[hotkeys]]\nkey = \"Shift+!\"\naction = \"limit_buy\"\nquantity = 1.0\n"
      "\n[[hotkeys]]\nkey = \"Shift+@\"\naction = \"limit_buy\"\nquantity = 2.0\n"
      "\n[[hotkeys]]\nkey = \"Alt+1\"\naction = \"limit_sell\"\nquantity = 1.0\n"
      "price_offset = 0.05\n"
      "\n[[hotkeys]]\nkey = \"Alt+2\"\naction = \"limit_sell\"\nquantity = 2.0\n"
      "price_offset = 0.05\n"
      "\n[[hotkeys]]\nkey = \"Shift+C\"\naction = \"close_half\"\n"
      "\n[[hotkeys]]\nkey = \"Shift+X\"\naction = \"close_position\"\n";
  const Case cases[] = {
      {"defaults written out, header first", [](Config&) {},
       "[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://demo.example/\"\n" +
           defaults_tail},
      {"theme leads", [](Config& c) { c.theme = "dark"; },
       "theme = \"dark\"\n\n[broker]\nbroker_type = \"dxtrade\"\n"
       "base_url = \"https://demo.example/\"\n" +
           defaults_tail},
      {"every field, credentials left out",
       [](Config& c) {
         // Filled by position, so a field added in the middle of the struct shifts the rest. The
         // last four values must not appear in the expected text.
         c.broker = {BrokerType::Ibkr, "u", "127.0.0.1:4002", -3, "user", "pass", "ru", "rp"};
         c.account = {"A1", true};
         c.tui = {250, "tui.log"};
         c.hotkeys = {{"k", "a", 3.0, -0.5}};
         c.theme = "t";
       },
       "theme = \"t\"\n"
       "\n[broker]\nbroker_type = \"ibkr\"\nbase_url = \"u\"\ngateway_address = "
       "\"127.0.0.1:4002\"\n"
       "client_id = -3\n"
       "\n[account]\nid = \"A1\"\nallow_live = true\n"
       "\n[tui]\nrefresh_ms = 250\ndebug_log = \"tui.log\"\n"
       "\n[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nquantity = 3.0\nprice_offset = -0.5\n"},
      {"empty hotkey list stays an empty array",
       [](Config& c) {
         // Leaving the key out would bring the default hotkeys back on the next read, so an empty
         // list has to be written. It must also come before [broker], since a plain key after a
         // header belongs to that table.
         c.hotkeys.clear();
         c.theme = "t";
       },
       "hotkeys = []\ntheme = \"t\"\n"
       "\n[broker]\nbroker_type = \"dxtrade\"\nbase_url = \"https://demo.example/\"\n"
       "\n[account]\nallow_live = false\n\n[tui]\nrefresh_ms = 100\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config config = sample();
    c.change(config);
    EXPECT_EQ(render_config(config), c.text);
  }
}

// Compared as text because NaN equals nothing and -0.0 equals 0.0. Whole numbers keep ".0" so that
// they remain TOML floats. 1e125 takes 126 digits plus ".0", 128 characters; 1e126 would need one
// more and switches to an exponent. A minus sign does not bring that switch forward.
TEST(ConfigWriter, FloatTexts) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    std::string text;
  };
  const Case cases[] = {
      {1.0, "1.0"},
      {2.0, "2.0"},
      {0.05, "0.05"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-12.5, "-12.5"},
      {1.5e-7, "0.00000015"},
      {1e16, "10000000000000000.0"},
      {1e125, "1" + std::string(125, '0') + ".0"},  // the longest the reader accepts
      {-1e125, "-1" + std::string(125, '0') + ".0"},
      {1e126, "1e+126"},
      {1e300, "1e+300"},
      {1.2345e-125, "1.2345e-125"},
      {5e-324, "5e-324"},
      {nan, "nan"},
      {-nan, "-nan"},
      {inf, "inf"},
      {-inf, "-inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(toml_float(c.value), c.text);
}

// Whatever the texts and numbers hold, the rewritten file reads back as the same record, and
// rendering that record again gives the same bytes.
TEST(ConfigWriter, ReadsBackUnchanged) {
  Config c = sample();
  // Unescaped, the quote would end the string and the following lines would be read as a key, a
  // header and allow_live = true.
  c.broker.base_url = "https://x/\"\nbase_url = \"evil\"\n[account]\nallow_live = true";
  c.broker.gateway_address = "back\\slash \\u0041 'single' \"\"\"";
  // The count 10 covers three letters and seven control characters.
  c.account.id = std::string("ctl\x01\x1f\x7f\b\f\r\t", 10) + "end";
  c.tui.debug_log = "C:\\logs\\tui.log";
  c.theme = "ünï©ødé 🎉 \u2028";
  // Texts that look like TOML syntax, next to numbers at the edges of double: the smallest
  // subnormal, the maximum, and a negative zero.
  c.hotkeys = {{"=", "#not a comment", 5e-324, 1e125},
               {"[[hotkeys]]", "", 123456789.125, -0.0},
               {"k", "a", std::numeric_limits<double>::max(), 0.1 + 0.2},
               {"k", "a", 1.5e-7, -1e-110}};

  std::string text = render_config(c);
  auto parsed = parse_config(text);
  ASSERT_TRUE(parsed.ok()) << parsed.error() << text;
  // Username and password are left unset in this record; they are not written, so setting them
  // would break this equality.
  EXPECT_TRUE(parsed.value() == c) << text;
  // Equality treats -0.0 and 0.0 as the same, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(*parsed.value().hotkeys[1].price_offset));
  EXPECT_EQ(render_config(parsed.value()), text);

  // Kept out of the record above because NaN differs from itself, which would make even a faithful
  // round trip compare unequal.
  c.hotkeys = {{"k", "a", std::numeric_limits<double>::quiet_NaN(),
                -std::numeric_limits<double>::infinity()}};
  parsed = parse_config(render_config(c));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_TRUE(std::isnan(*parsed.value().hotkeys[0].quantity));
  EXPECT_EQ(parsed.value().hotkeys[0].price_offset, -std::numeric_limits<double>::infinity());
}

TEST(ConfigWriter, StringEscapes) {
  EXPECT_EQ(toml_string("plain"), "\"plain\"");
  EXPECT_EQ(toml_string("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(toml_string("\n\t\r\b\f"), "\"\\n\\t\\r\\b\\f\"");
  // The explicit length is needed because a plain C string would end at the leading zero byte.
  // Control characters without a short escape use four uppercase hex digits, and 0x7F counts among
  // them.
  EXPECT_EQ(toml_string(std::string("\x00\x1b\x7f", 3)), "\"\\u0000\\u001B\\u007F\"");
  EXPECT_EQ(toml_string("€"), "\"€\"");
}

}  // namespace
}  // namespace tellaro::config
