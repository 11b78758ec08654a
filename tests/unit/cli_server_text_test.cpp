// Texts from the server reach the terminal with their control characters escaped, in the
// reports and in the diagnostics; CSV and JSON keep them exactly.

#include <gtest/gtest.h>

#include "cli_test_support.hpp"
#include "locate_commands.hpp"
#include "lookup_report.hpp"
#include "model/order_json.hpp"
#include "order_output.hpp"
#include "probe_history.hpp"
#include "snapshot_reports.hpp"

namespace tellaro::cli {
namespace {

using testing::FakeBroker;
using testing::FakeSession;
using testing::RecordingConsole;

// An escape sequence that clears the screen, a forged line, a C1 control and a stray byte.
const std::string kClear = "\x1b[2J";
const std::string kForged = "X\nWARN";
const std::string kC1 = "N\xc2\x85L";
// 0xff occurs nowhere in valid UTF-8, so there is no code point to show and the byte itself
// appears as \xff.
const std::string kStray = "B\xff";

// A line handed to the console is escaped whether or not the caller escaped it (text already
// escaped stays as it is); only our own breaks of a block survive, and exact output is exact.
TEST(ServerText, ConsoleEscapesEveryHumanReadableLine) {
  struct Case {
    const char* name;
    void (*write)(Console&, std::string_view);
    std::string text;
    std::string out;
    std::string err;
    // -1 is what exit_code_of returns when the call comes back normally, so a case that gives no
    // exit code also checks that the writer does not end the program.
    int exit = -1;
  };
  // The backslashes here are plain characters. Escaping must leave them alone, or text already
  // escaped by a caller would come out with doubled backslashes.
  const std::string already = "ACC\\x1b[2J Some(\"\\u{1b}\")";
  // The single-line writers turn an inner line break into \n and add their own at the end. The
  // block writers keep line breaks but still escape a carriage return; out_lines adds no break to
  // a text that ends in one, while fail_lines does, hence the two at its end.
  const Case cases[] = {
      {"out_line", [](Console& c, std::string_view t) { c.out_line(t); }, kClear + kForged,
       "\\x1b[2JX\\nWARN\n", ""},
      {"err_line", [](Console& c, std::string_view t) { c.err_line(t); }, kC1 + kStray + "\t", "",
       "N\\u0085LB\\xff\\t\n"},
      {"err_line keeps escaped text", [](Console& c, std::string_view t) { c.err_line(t); },
       already, "", already + "\n"},
      {"fail", [](Console& c, std::string_view t) { c.fail(t); }, "E: " + kForged, "",
       "E: X\\nWARN\n", 1},
      {"out_lines", [](Console& c, std::string_view t) { c.out_lines(t); },
       "a" + kClear + "\nb\r\n", "a\\x1b[2J\nb\\r\n", ""},
      {"fail_lines", [](Console& c, std::string_view t) { c.fail_lines(t); },
       "E: {\n  " + kClear + "\n}\n", "", "E: {\n  \\x1b[2J\n}\n\n", 1},
      {"out_exact", [](Console& c, std::string_view t) { c.out_exact(t); }, kClear + kForged,
       kClear + kForged, ""},
  };
  for (const auto& c : cases) {
    RecordingConsole console;
    // fail and fail_lines end by throwing ExitCalled from the recording console; catching it here
    // lets the recorded streams be compared afterwards.
    EXPECT_EQ(testing::exit_code_of([&] { c.write(console, c.text); }), c.exit) << c.name;
    EXPECT_EQ(console.out_text, c.out) << c.name;
    EXPECT_EQ(console.err_text, c.err) << c.name;
  }
}

template <class Print>
std::string printed_out(const BrokerState& state, Print print) {
  RecordingConsole console;
  print(state, console);
  return console.out_text;
}

// A table's rows, past its heading and its rule.
std::string rows(const std::string& table) {
  // The inner find gives the end of the heading, the outer one the end of the rule. With fewer
  // than two line breaks the outer find returns npos, npos + 1 wraps to 0, and the whole text
  // comes back.
  return table.substr(table.find('\n', table.find('\n') + 1) + 1);
}

TEST(ServerText, SnapshotReportsEscapeAndAlignOnTheShownText) {
  BrokerState state;
  Account account;
  account.id = "ACC" + kClear;
  account.account_code = kForged;
  account.currency = kC1;
  account.trade_asset_types = std::vector<std::string>{"STOCK\t"};
  state.current_account = account;
  state.accounts = {account};
  Position position;
  position.symbol = kStray;
  position.quantity = 1;
  state.positions = {position};
  Order order;
  order.instrument = kClear;
  order.side = "B\x7f";
  order.type = kC1;
  order.status = kForged;
  state.orders = {order};
  state.short_locate_destinations = {kForged};
  ShortLocateRequest locate;
  // Four raw bytes would fit the column uncut, but they show as 16 characters. Cutting after
  // escaping leaves 12, which is three whole escapes.
  locate.id = "\x1b\x1b\x1b\x1b";
  locate.symbol = kC1;
  state.short_locate_requests = {locate};

  EXPECT_EQ(printed_out(state, print_status),
            "=== Account Status ===\n"
            "Account:  ACC\\x1b[2J (X\\nWARN)\n"
            "Type:     Live\n"
            "Currency: N\\u0085L\n"
            "\n"
            "Positions: 1\n"
            "Orders:    1\n");
  EXPECT_EQ(printed_out(state, print_accounts),
            "=== Accounts ===\n"
            "  ACC\\x1b[2J (X\\nWARN) - Live STOCK\\t *\n");
  EXPECT_EQ(rows(printed_out(state, print_positions)),
            "B\\xff           1.0         0.00         0.00\n");
  // Padding counts the shown characters: the symbol takes 7 and the side 5, so 5 spaces between
  // them make the side end at column 17, as its heading does.
  EXPECT_EQ(rows(printed_out(state, print_orders)),
            "\\x1b[2J     B\\x7f N\\u0085L      0.0       0.00    X\\nWARN\n");
  EXPECT_EQ(printed_out(state, print_locate_destinations),
            "=== Short Locate Destinations ===\n"
            "  X\\nWARN\n");
  // The id column keeps its width of 12 by cutting the shown text.
  EXPECT_EQ(rows(printed_out(state, print_locate_list)),
            "\\x1b\\x1b\\x1b N\\u0085L        0    Pending           --           --         --\n");
}

TEST(ServerText, OrderHistoryTableEscapesWhileCsvAndJsonStayExact) {
  Order order;
  // The literal is split because a hex escape takes in all hex digits that follow; joined, the 01
  // would become part of the \x1b escape.
  order.transactionTime =
      "2024\x1b"
      "01";
  order.instrument = kForged;
  order.status = kC1;
  EXPECT_EQ(rows(orders_table({order})),
            "2024\\x1b01           X\\nWARN       ?        ?      0.0         --         --       "
            "--   N\\u0085L\n");
  const std::string csv = orders_csv({order});
  EXPECT_NE(csv.find("2024\x1b"
                     "01,\"X\nWARN\",,," +
                     kC1 + ","),
            std::string::npos)
      << csv;
  const std::string json = orders_json({order});
  // JSON itself writes a line break as \n, which a parser turns back into the same text. U+0085
  // needs no escape in JSON, so its bytes stay raw.
  EXPECT_NE(json.find("\"instrument\": \"X\\nWARN\""), std::string::npos) << json;
  EXPECT_NE(json.find("\"status\": \"" + kC1 + "\""), std::string::npos) << json;
}

TEST(ServerText, LookupBlock) {
  FakeBroker broker;
  SymbolSearchResult found;
  found.name = "GME" + kClear;
  found.description = kForged;
  found.type = kC1;
  found.exchange = kStray;
  // The fake looks symbols up by exact key, so the lower-case argument below finds these replies
  // only if run_lookup upper-cases it first.
  broker.search_replies.emplace("GME", std::vector<SymbolSearchResult>{found});
  Instrument instrument;
  instrument.additionalFields =
      std::unordered_map<std::string, std::string>{{"easyToBorrow", "maybe\r"}};
  broker.instrument_replies.emplace("GME", instrument);
  RecordingConsole console;
  run_lookup({"gme"}, broker, console);
  EXPECT_EQ(console.out_text,
            "=== GME\\x1b[2J ===\n"
            "Description: X\\nWARN\n"
            "Type:        N\\u0085L\n"
            "Exchange:    B\\xff\n"
            "Borrow:      maybe\\r (raw)\n");
  EXPECT_EQ(console.err_text, "");
}

// The header names the envelope's account; the JSON of each order stays exact.
TEST(ServerText, ProbeHistoryHeaderEscapesTheAccountWhileTheJsonStaysExact) {
  FakeSession fake;
  Order order;
  order.instrument = kForged;
  // The order's own account differs from the envelope's, so a header built from the order would
  // not match.
  order.account = kClear;
  // Nothing is sent until the history request arrives. The feeder thread then sends the update and
  // drops the sender moved into it, which closes the channel.
  fake.answer_with({testing::orders_update("U1" + kClear + kC1, {order})});
  RecordingConsole console;
  run_probe_history(fake.session, console, Waits{});
  std::string json;
  // The expected JSON comes from the same writer the probe uses, so the comparison shows that the
  // console passes it on unchanged; the last check pins its content.
  write_order_pretty_json(json, order);
  EXPECT_EQ(console.out_text, "=== ORDERS event: account=U1\\x1b[2JN\\u0085L count=1 ===\n" + json +
                                  "\nTotal orders received: 1\n");
  EXPECT_NE(json.find("\"instrument\": \"X\\nWARN\""), std::string::npos) << json;
}

TEST(ServerText, LocateHintsGiveBackTheSameIdWithoutRawControls) {
  // Inside $'...' the shell turns \x1b back into the byte, so a pasted command passes the original
  // id.
  EXPECT_EQ(shell_word("SL\x1b[2J"), "$'SL\\x1b[2J'");
  // In the $'...' form a quote and a backslash each need a backslash, unlike in plain single
  // quotes.
  EXPECT_EQ(shell_word("a'b\\c\n"), "$'a\\'b\\\\c\\n'");
  EXPECT_EQ(shell_word(kC1), "$'N\\u0085L'");
  EXPECT_EQ(shell_word(kStray), "$'B\\xff'");
  EXPECT_EQ(shell_word("a b"), "'a b'");  // no control characters: as before
}

}  // namespace
}  // namespace tellaro::cli
