/*
 * Checks how a TOML text becomes a Config, through a set of tables run against parse_config.
 * Accepted documents are compared as whole records with an expected Config built by minimal and
 * then adjusted per case. Rejected ones are compared by message in one test and by their line and
 * column prefix in another, with message_of cutting the text so that the two concerns stay apart.
 * The default hotkeys and the broker kind texts are tested directly, since the document tests
 * build on them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "config/config.hpp"
#include "config/schema.hpp"
#include "config/toml_writer.hpp"

namespace tellaro::config {
namespace {

// The message line of the reader's text (between the position line and the final break).
std::string message_of(const std::string& reader_text) {
  // With "ab\nxy\n" the first break is at 2, so the copy starts at 3 and takes 6 - 2 - 2 = 2
  // characters, "xy". The 2 accounts for the first break itself and the closing one, so a text
  // without a closing break would lose its last real character. Breaks inside the message are
  // kept.
  auto first_break = reader_text.find('\n');
  return reader_text.substr(first_break + 1, reader_text.size() - first_break - 2);
}

// Expected result for a document that sets only base_url. Other fields stay as Config's own
// initialisers leave them, so a parsed document that omits a key must arrive at those same values.
Config minimal(std::string base_url) {
  Config c;
  c.broker.base_url = std::move(base_url);
  // A document without a hotkeys key must yield the default list, not an empty one, so the
  // expected record carries it too.
  c.hotkeys = default_hotkeys();
  return c;
}

TEST(ConfigSchema, DefaultHotkeys) {
  struct Row {
    const char* key;
    const char* action;
    std::optional<double> quantity;
    std::optional<double> price_offset;
  };
  // Order is part of the expectation, because rows are matched by index. nullopt equals only
  // nullopt, so a close action that came back with quantity 0.0 would fail.
  const Row rows[] = {
      {"Shift+!", "limit_buy", 1.0, std::nullopt},
      {"Shift+@", "limit_buy", 2.0, std::nullopt},
      {"Alt+1", "limit_sell", 1.0, 0.05},
      {"Alt+2", "limit_sell", 2.0, 0.05},
      {"Shift+C", "close_half", std::nullopt, std::nullopt},
      {"Shift+X", "close_position", std::nullopt, std::nullopt},
  };
  auto hotkeys = default_hotkeys();
  // Must be fatal: the loop below indexes rows by the size of hotkeys and would run past the table
  // if the list had grown.
  ASSERT_EQ(hotkeys.size(), std::size(rows));
  for (std::size_t i = 0; i < hotkeys.size(); ++i) {
    EXPECT_EQ(hotkeys[i].key, rows[i].key);
    EXPECT_EQ(hotkeys[i].action, rows[i].action);
    EXPECT_EQ(hotkeys[i].quantity, rows[i].quantity);
    EXPECT_EQ(hotkeys[i].price_offset, rows[i].price_offset);
  }
}

// Matching is case-sensitive: "ibkr" is a kind and "Ibkr" is not, although "Ibkr" is the display
// name. The display text therefore cannot be fed back into parse_broker_type.
TEST(ConfigSchema, BrokerTypeTexts) {
  EXPECT_EQ(parse_broker_type("dxtrade"), BrokerType::Dxtrade);
  EXPECT_EQ(parse_broker_type("ibkr"), BrokerType::Ibkr);
  EXPECT_EQ(parse_broker_type("Ibkr"), std::nullopt);
  EXPECT_EQ(broker_type_text(BrokerType::Ibkr), "ibkr");
  EXPECT_EQ(broker_type_display_name(BrokerType::Dxtrade), "Dxtrade");
  EXPECT_EQ(broker_type_display_name(BrokerType::Ibkr), "Ibkr");
}

// Each case lists only its differences from minimal("u"), so a field set by mistake shows up as a
// mismatch as well. Keys nobody knows are skipped without a look at their type: Base_url = 5 and
// runtime_password = 7 both pass, and the differently cased Base_url does not touch base_url.
TEST(ConfigSchema, ReadsDocuments) {
  struct Case {
    const char* name;
    const char* toml;
    std::function<void(Config&)> expect;  // changes to minimal("u")
  };
  // A broker kind may be a text or a one-entry table whose value is empty, and all such spellings
  // must give the same record. The lowest client_id is written as -2147483647 - 1 because
  // 2147483648 does not fit a 32-bit int, so negating it directly would not be an int expression.
  const Case cases[] = {
      {"only base_url", "[broker]\nbase_url = \"u\"\n", [](Config&) {}},
      {"inline broker table", "broker = { base_url = \"u\" }\n", [](Config&) {}},
      {"empty tables are defaults", "[broker]\nbase_url = \"u\"\n[account]\n[tui]\n",
       [](Config&) {}},
      {"empty base_url passes", "[broker]\nbase_url = \"\"\n",
       [](Config& c) { c.broker.base_url = ""; }},
      {"broker kind text", "[broker]\nbase_url = \"u\"\nbroker_type = \"ibkr\"\n",
       [](Config& c) { c.broker.broker_type = BrokerType::Ibkr; }},
      {"broker kind inline table", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = {} }\n",
       [](Config& c) { c.broker.broker_type = BrokerType::Ibkr; }},
      {"broker kind with empty array", "[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = [] }\n",
       [](Config& c) { c.broker.broker_type = BrokerType::Ibkr; }},
      {"broker kind as section", "[broker]\nbase_url = \"u\"\n[broker.broker_type.ibkr]\n",
       [](Config& c) { c.broker.broker_type = BrokerType::Ibkr; }},
      {"all broker keys",
       "[broker]\nbase_url = \"u\"\ngateway_address = \"127.0.0.1:4001\"\nclient_id = -7\n"
       "username = \"me\"\npassword = \"  \"\n",
       [](Config& c) {
         c.broker.gateway_address = "127.0.0.1:4001";
         c.broker.client_id = -7;
         c.broker.username = "me";
         // Blanks are kept as given; a password of two spaces is neither trimmed nor treated as
         // absent.
         c.broker.password = "  ";
       }},
      {"client_id limits", "[broker]\nbase_url = \"u\"\nclient_id = 2147483647\n",
       [](Config& c) { c.broker.client_id = 2147483647; }},
      {"client_id lowest", "[broker]\nbase_url = \"u\"\nclient_id = -2147483648\n",
       [](Config& c) { c.broker.client_id = -2147483647 - 1; }},
      {"refresh_ms zero and debug_log",
       "[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = 0\n"
       "debug_log = \"d.log\"\n",
       [](Config& c) {
         c.tui.refresh_ms = 0;
         c.tui.debug_log = "d.log";
       }},
      {"account and theme",
       "theme = \"dark\"\n[broker]\nbase_url = \"u\"\n[account]\nid = \"A1\"\nallow_live = true\n",
       [](Config& c) {
         c.theme = "dark";
         c.account = {"A1", true};
       }},
      {"empty hotkeys array is no hotkeys", "hotkeys = []\n[broker]\nbase_url = \"u\"\n",
       [](Config& c) { c.hotkeys.clear(); }},
      {"hotkey sections keep order, integer quantity is a float",
       "[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"b\"\naction = \"x\"\nquantity = 2\n"
       "[[hotkeys]]\nkey = \"a\"\naction = \"y\"\nprice_offset = 0.050\n",
       [](Config& c) {
         // Two sections give exactly two hotkeys, so a list in the document replaces the defaults
         // instead of extending them. "b" stays ahead of "a", which rules out sorting by key, and
         // the integer 2 is read as 2.0.
         c.hotkeys = {{"b", "x", 2.0, std::nullopt}, {"a", "y", std::nullopt, 0.05}};
       }},
      {"hotkey as array of two texts", "hotkeys = [[\"k\", \"a\"]]\n[broker]\nbase_url = \"u\"\n",
       [](Config& c) {
         // Inside an array the position decides the field: key, action, quantity, price_offset.
         // The two optional ones may be cut off at the end, while an array with the key alone is
         // refused in the next test.
         c.hotkeys = {{"k", "a", std::nullopt, std::nullopt}};
       }},
      {"record arrays by position, extras ignored",
       "broker = [\"ibkr\", \"u\"]\naccount = [\"A2\", true, \"extra\", 5]\ntui = [250]\n",
       [](Config& c) {
         // The first position of a broker array is the kind and the second is base_url, whose "u"
         // already matches minimal. For the account, "extra" and 5 lie beyond its two fields and
         // are dropped; the one-element tui array leaves debug_log at its default.
         c.broker.broker_type = BrokerType::Ibkr;
         c.account = {"A2", true};
         c.tui.refresh_ms = 250;
       }},
      {"empty account array is the default", "account = []\n[broker]\nbase_url = \"u\"\n",
       [](Config&) {}},
      {"unknown keys and tables are ignored",
       "colour = 1\n[broker]\nbase_url = \"u\"\nBase_url = 5\nruntime_username = \"r\"\n"
       "runtime_password = 7\n[broker.extra]\nx = 1\n[other]\ny = [1, \"a\"]\n",
       [](Config&) {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = parse_config(c.toml);
    // Fatal, because value() is read below. It also ends the whole test, so later cases do not run
    // after a document is refused.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    Config expected = minimal("u");
    c.expect(expected);
    // render_config leaves username and password out, so a mismatch in just those fields prints
    // identical "got" and "want" texts.
    EXPECT_TRUE(parsed.value() == expected) << "got:\n"
                                            << render_config(parsed.value()) << "want:\n"
                                            << render_config(expected);
  }
}

// Messages are compared in full, so their wording is fixed here. A wrong kind of value says
// "invalid type", a right kind outside the range says "invalid value": for client_id, 1.5 is the
// first and 2147483648, one above the i32 maximum, the second. An integer is accepted for a float
// field, but 100.0 is not accepted for the integer refresh_ms.
TEST(ConfigSchema, RejectsDocumentsWithTheirMessage) {
  struct Case {
    const char* toml;
    const char* message;
  };
  // The reported length is the position of the first required element that is missing. A broker
  // array may lack its kind, so both [] and ["ibkr"] stop at base_url with length 1, whereas an
  // empty hotkey array already lacks its key and reports 0. The 6 elements are the broker keys a
  // document can set. When key and action are both missing, key is reported.
  const Case cases[] = {
      {"", "missing field `broker`"},
      {"theme = \"x\"\n", "missing field `broker`"},
      {"[broker]\nbroker_type = \"ibkr\"\n", "missing field `base_url`"},
      {"[broker]\nBase_url = \"u\"\n\"base_url \" = \"u\"\n", "missing field `base_url`"},
      {"broker = \"x\"\n", "invalid type: string \"x\", expected struct BrokerConfig"},
      {"broker = []\n", "invalid length 1, expected struct BrokerConfig with 6 elements"},
      {"broker = [\"ibkr\"]\n", "invalid length 1, expected struct BrokerConfig with 6 elements"},
      {"account = 5\n[broker]\nbase_url = \"u\"\n",
       "invalid type: integer `5`, expected struct AccountConfig"},
      {"tui = true\n[broker]\nbase_url = \"u\"\n",
       "invalid type: boolean `true`, expected struct TuiConfig"},
      // Broker kinds.
      {"[broker]\nbase_url = \"u\"\nbroker_type = \"IBKR\"\n",
       "unknown variant `IBKR`, expected `dxtrade` or `ibkr`"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = { IBKR = {} }\n",
       "unknown variant `IBKR`, expected `dxtrade` or `ibkr`"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = 1 }\n", "expected table, found integer"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = \"x\" }\n",
       "expected table, found string"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = 1979-05-27 }\n",
       "expected table, found datetime"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = {}\n",
       "wanted exactly 1 element, found 0 elements"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = {}, dxtrade = {} }\n",
       "wanted exactly 1 element, more than 1 element"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = { a = 1 } }\n", "expected empty table"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = { ibkr = [1] }\n", "expected empty array"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = 1\n", "wanted string or table"},
      {"[broker]\nbase_url = \"u\"\nbroker_type = [\"ibkr\"]\n", "wanted string or table"},
      // Plain values.
      {"[broker]\nbase_url = 1\n", "invalid type: integer `1`, expected a string"},
      {"[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
       "invalid value: integer `2147483648`, expected i32"},
      {"[broker]\nbase_url = \"u\"\nclient_id = -2147483649\n",
       "invalid value: integer `-2147483649`, expected i32"},
      {"[broker]\nbase_url = \"u\"\nclient_id = 1.5\n",
       "invalid type: floating point `1.5`, expected i32"},
      {"[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n",
       "invalid value: integer `-1`, expected u64"},
      {"[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = 100.0\n",
       "invalid type: floating point `100.0`, expected u64"},
      {"[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"true\"\n",
       "invalid type: string \"true\", expected a boolean"},
      {"[broker]\nbase_url = \"u\"\n[account]\nallow_live = \"a\\\"b\\\\c\\n\\u0001\"\n",
       "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\", expected a boolean"},
      {"theme = 1979-05-27\n[broker]\nbase_url = \"u\"\n",
       "invalid type: datetime `1979-05-27`, expected a string"},
      // Hotkeys.
      {"[broker]\nbase_url = \"u\"\n[hotkeys]\na = 1\n", "invalid type: map, expected a sequence"},
      {"hotkeys = 3\n[broker]\nbase_url = \"u\"\n",
       "invalid type: integer `3`, expected a sequence"},
      {"[broker]\nbase_url = \"u\"\n[[hotkeys]]\nquantity = 1\n", "missing field `key`"},
      {"[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"k\"\n", "missing field `action`"},
      {"[broker]\nbase_url = \"u\"\n[[hotkeys]]\nkey = \"k\"\naction = \"a\"\nquantity = \"1\"\n",
       "invalid type: string \"1\", expected f64"},
      {"hotkeys = [[\"k\"]]\n[broker]\nbase_url = \"u\"\n",
       "invalid length 1, expected struct HotkeyBinding with 4 elements"},
      {"hotkeys = [[]]\n[broker]\nbase_url = \"u\"\n",
       "invalid length 0, expected struct HotkeyBinding with 4 elements"},
      {"hotkeys = [true]\n[broker]\nbase_url = \"u\"\n",
       "invalid type: boolean `true`, expected struct HotkeyBinding"},
      // A wrongly typed credential names its kind only.
      {"[broker]\nbase_url = \"u\"\npassword = 918273645\n",
       "invalid type: integer, expected a string"},
      {"[broker]\nbase_url = \"u\"\nusername = [\"me\"]\n",
       "invalid type: sequence, expected a string"},
      {"[broker]\nbase_url = \"u\"\npassword = 3.25\n",
       "invalid type: floating point, expected a string"},
      {"[broker]\nbase_url = \"u\"\npassword = true\n", "invalid type: boolean, expected a string"},
      // The first failing entry in document order wins (toml++ itself iterates sorted).
      {"[broker]\nclient_id = \"x\"\nbase_url = 5\n", "invalid type: string \"x\", expected i32"},
      {"theme = 1\n[broker]\nbase_url = 2\n", "invalid type: integer `1`, expected a string"},
      {"[broker]\nbase_url = 2\n[account]\nallow_live = 1\n",
       "invalid type: integer `2`, expected a string"},
  };
  for (const auto& c : cases) {
    // These cases have no name, so the document itself identifies the failing one.
    SCOPED_TRACE(c.toml);
    auto parsed = parse_config(c.toml);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(message_of(parsed.error()), c.message) << parsed.error();
  }
}

TEST(ConfigSchema, FailureTextNamesLineAndColumn) {
  struct Case {
    const char* toml;
    const char* text_start;
  };
  // For errors raised by the TOML reader the expected text stops after "column ", leaving its
  // column and wording open. The twenty-digit client_id belongs there because it exceeds 64 bits
  // and fails before the i32 check could see it.
  const Case cases[] = {
      {"", "TOML parse error at line 1, column 1\nmissing field `broker`\n"},
      {"[broker]\nbase_url = \"u\"\nclient_id = 2147483648\n",
       "TOML parse error at line 3, column 13\ninvalid value: integer `2147483648`, expected "
       "i32\n"},
      {"[broker]\nbroker_type = \"ibkr\"\n",
       "TOML parse error at line 1, column 1\nmissing field `base_url`\n"},
      {"x = 1\n\n[broker]\nbase_url = \"u\"\n[tui]\nrefresh_ms = -1\n",
       "TOML parse error at line 6, column 14\ninvalid value: integer `-1`, expected u64\n"},
      // Syntax errors come from the TOML reader, a key defined twice among them.
      {"[broker]\nbase_url = \n", "TOML parse error at line 2, column "},
      {"[broker]\nbase_url = \"a\"\nbase_url = \"b\"\n", "TOML parse error at line 3, column "},
      {"[broker]\nbase_url = \"a\"\n[broker]\n", "TOML parse error at line 3, column "},
      {"[broker]\nbase_url = \"u\"\nclient_id = 99999999999999999999\n",
       "TOML parse error at line 3, column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.toml);
    auto parsed = parse_config(c.toml);
    ASSERT_FALSE(parsed.ok());
    // rfind with position 0 can match only at the very start, so this is a prefix test; a match
    // further in would give npos.
    EXPECT_EQ(parsed.error().rfind(c.text_start, 0), 0u) << parsed.error();
    // message_of drops the last character unseen and depends on it being this break.
    EXPECT_EQ(parsed.error().back(), '\n');
  }
}

}  // namespace
}  // namespace tellaro::config
