/*
 * Feeds argument lists to parse_command_line and checks both ways it can end: a filled Cli record,
 * or a ParseExit with a code and text. Two tables drive most of the work. Each row goes through
 * parse, which puts the program path in front, so rows hold only what is typed after the program
 * name. Accepted rows inspect the command variant and the options; exit rows inspect the code, the
 * stream and pieces of the text. The last test checks the order of the subcommands in the
 * top-level help.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "grammar.hpp"

namespace tellaro::cli {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The -V and --version rows expect this text word for word after the program name, so both have to
// change together.
const std::string kVersion = "1.2.3 (abc123)";

// Takes the list by value, so the insertion leaves the table row as it was. The path carries a
// directory while the expected texts say "Usage: tellaro-cli", so help that echoed the whole path
// would fail.
ParseOutcome parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/bin/tellaro-cli");
  return parse_command_line(args, kVersion);
}

// The check runs only once the parse has given a Cli. Checks that use std::get throw on another
// command, which fails the test and leaves the later rows unrun.
struct AcceptedCase {
  std::vector<std::string> args;
  std::function<void(const Cli&)> check;
};

TEST(Grammar, AcceptedCommandLinesFillTheRecordAsTyped) {
  const AcceptedCase cases[] = {
      {{"status"},
       [](const Cli& cli) {
         EXPECT_TRUE(std::holds_alternative<command::Status>(cli.command));
         EXPECT_FALSE(cli.config);
         EXPECT_FALSE(cli.broker);
       }},
      {{"positions"},
       [](const Cli& cli) {
         EXPECT_TRUE(std::holds_alternative<command::Positions>(cli.command));
       }},
      {{"orders"},
       [](const Cli& cli) { EXPECT_TRUE(std::holds_alternative<command::Orders>(cli.command)); }},
      {{"accounts"},
       [](const Cli& cli) { EXPECT_TRUE(std::holds_alternative<command::Accounts>(cli.command)); }},
      {{"probe-history"},
       [](const Cli& cli) {
         EXPECT_TRUE(std::holds_alternative<command::ProbeHistory>(cli.command));
       }},
      {{"-c", "x.toml", "--broker", "IBKR", "status"},
       [](const Cli& cli) {
         EXPECT_EQ(cli.config, "x.toml");
         // The typed case is kept: IBKR does not become ibkr in the record.
         EXPECT_EQ(cli.broker, "IBKR");
       }},
      {{"--config=my dir/c.toml", "-bdxtrade", "accounts"},
       [](const Cli& cli) {
         // The value is split off at the equals sign in the long form and right after the letter
         // in the short one; the space inside the path survives.
         EXPECT_EQ(cli.config, "my dir/c.toml");
         EXPECT_EQ(cli.broker, "dxtrade");
       }},
      {{"order-history"},
       [](const Cli& cli) {
         auto& args = std::get<command::OrderHistory>(cli.command);
         // The output format has its default filled in by the parser, while the account and both
         // dates stay empty, which keeps an absent date apart from a typed one.
         EXPECT_EQ(args.output, "table");
         EXPECT_FALSE(args.account);
         EXPECT_FALSE(args.from);
         EXPECT_FALSE(args.to);
       }},
      {{"order-history", "-a", " ACC 1", "--from", "15/01/2024", "-t", "x", "--output", "CSV"},
       [](const Cli& cli) {
         auto& args = std::get<command::OrderHistory>(cli.command);
         // Values pass through raw: the leading space, a date in another form, x as a date and
         // upper-case CSV are all accepted, so judging them falls to the code that runs the
         // command.
         EXPECT_EQ(args.account, " ACC 1");
         EXPECT_EQ(args.from, "15/01/2024");
         EXPECT_EQ(args.to, "x");
         EXPECT_EQ(args.output, "CSV");
       }},
      {{"lookup", "aapl", "msft"},
       [](const Cli& cli) {
         EXPECT_EQ(std::get<command::Lookup>(cli.command).symbols,
                   (std::vector<std::string>{"aapl", "msft"}));
       }},
      {{"locate", "destinations"},
       [](const Cli& cli) {
         EXPECT_TRUE(std::holds_alternative<locate::Destinations>(cli.command));
       }},
      {{"locate", "list"},
       [](const Cli& cli) { EXPECT_TRUE(std::holds_alternative<locate::List>(cli.command)); }},
      {{"locate", "request", "aapl", "0"},
       [](const Cli& cli) {
         auto& args = std::get<locate::Request>(cli.command);
         EXPECT_EQ(args.symbol, "aapl");
         // Zero is a valid number to the grammar; run_locate_request is what refuses quantities
         // that are not positive.
         EXPECT_EQ(args.quantity, 0);
         EXPECT_FALSE(args.destination);
       }},
      {{"locate", "request", "-d", "ARCA", "AAPL", "9223372036854775807"},
       [](const Cli& cli) {
         auto& args = std::get<locate::Request>(cli.command);
         // The largest signed 64-bit value still fits. The exit table holds the number one above
         // it, which is refused.
         EXPECT_EQ(args.quantity, 9223372036854775807);
         EXPECT_EQ(args.destination, "ARCA");
       }},
      {{"locate", "request", "AAPL", "+12", "--destination", "x"},
       [](const Cli& cli) { EXPECT_EQ(std::get<locate::Request>(cli.command).quantity, 12); }},
      {{"locate", "accept", "L-1"},
       [](const Cli& cli) { EXPECT_EQ(std::get<locate::Accept>(cli.command).locate_id, "L-1"); }},
      {{"locate", "decline", "L 2"},
       [](const Cli& cli) { EXPECT_EQ(std::get<locate::Decline>(cli.command).locate_id, "L 2"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = parse(c.args);
    // An unexpected exit is recorded and the loop goes on, so one bad row does not hide the
    // others; std::get<Cli> below would throw on it.
    if (auto* exit = std::get_if<ParseExit>(&outcome)) {
      ADD_FAILURE() << "exit " << exit->code << "\n" << exit->err;
      continue;
    }
    c.check(std::get<Cli>(outcome));
  }
}

struct ExitCase {
  std::vector<std::string> args;
  int code;
  bool on_stdout;                // else on stderr; the other stream stays empty
  std::vector<std::string> has;  // texts the output holds
};

TEST(Grammar, HelpVersionAndUsageErrorsEndTheParse) {
  // Some rows mark a border with the accepted table. Top-level options count only before the
  // subcommand, so "status -c x.toml" fails where "-c x.toml" before status passes. A quantity has
  // to be a whole number to its last character: 12x, 1.5 and +-1 fail, +12 passes.
  const ExitCase cases[] = {
      // Help and version: standard output, 0.
      {{"--help"},
       0,
       true,
       {"Corvantis Trader CLI", "Usage: tellaro-cli", "-c,--config CONFIG", "Path to config file",
        "-b,--broker BROKER", "Override broker type (dxtrade or ibkr)", "-V,--version"}},
      {{"-h"}, 0, true, {"Connect and show account status", "Short locate operations"}},
      {{"help"}, 0, true, {"Corvantis Trader CLI", "probe-history"}},
      {{"help", "locate", "request"},
       0,
       true,
       {"Request a short locate quote", "Usage: tellaro-cli locate request", "SYMBOL", "QUANTITY",
        "-d,--destination DESTINATION", "Quantity of shares"}},
      {{"locate", "help", "accept"}, 0, true, {"Accept a quoted short locate", "LOCATE_ID"}},
      {{"locate", "help"}, 0, true, {"Show available short locate destinations"}},
      {{"order-history", "--help"},
       0,
       true,
       {"Dump order history for a date range", "-a,--account ACCOUNT", "-f,--from FROM",
        "-t,--to TO", "-o,--output OUTPUT", "Start date (YYYY-MM-DD). Defaults to today",
        "Output format: table (default), csv, json"}},
      {{"lookup", "-h"}, 0, true, {"SYMBOLS", "Symbol(s) to look up"}},
      {{"locate", "request", "-h"}, 0, true, {"Usage: tellaro-cli locate request"}},
      {{"-V"}, 0, true, {"tellaro-cli 1.2.3 (abc123)\n"}},
      {{"--version"}, 0, true, {"tellaro-cli 1.2.3 (abc123)\n"}},
      // No arguments, and locate alone: help on standard error, 2.
      {{}, 2, false, {"Corvantis Trader CLI", "Usage: tellaro-cli"}},
      {{"locate"}, 2, false, {"Short locate operations", "destinations", "decline"}},
      // Usage errors: standard error, 2.
      {{"-c", "x.toml"}, 2, false, {"subcommand", "Usage: tellaro-cli"}},
      {{"status", "-c", "x.toml"}, 2, false, {"-c"}},
      {{"status", "--broker", "ibkr"}, 2, false, {"--broker"}},
      {{"status", "-V"}, 2, false, {"-V"}},
      {{"status", "positions"}, 2, false, {"positions"}},
      {{"bogus"}, 2, false, {"bogus"}},
      {{"--bogus", "status"}, 2, false, {"--bogus"}},
      {{"-c"}, 2, false, {"--config"}},
      {{"lookup"}, 2, false, {"SYMBOLS", "Usage: tellaro-cli lookup"}},
      {{"order-history", "--from"}, 2, false, {"--from"}},
      {{"locate", "request", "AAPL"}, 2, false, {"QUANTITY"}},
      {{"locate", "request", "AAPL", "12x"}, 2, false, {"QUANTITY"}},
      {{"locate", "request", "AAPL", "1.5"}, 2, false, {"QUANTITY"}},
      {{"locate", "request", "AAPL", "9223372036854775808"}, 2, false, {"QUANTITY"}},
      {{"locate", "request", "AAPL", "+-1"}, 2, false, {"QUANTITY"}},
      {{"locate", "accept"}, 2, false, {"LOCATE_ID"}},
      {{"locate", "bogus"}, 2, false, {"bogus"}},
      {{"help", "bogus"}, 2, false, {"bogus"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ParseOutcome outcome = parse(c.args);
    auto* exit = std::get_if<ParseExit>(&outcome);
    // Has to be an ASSERT, since the lines below dereference the pointer. A row that parses
    // therefore ends the whole test.
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->code, c.code);
    // Picks the stream the row names; the other one must be empty, so text written to both fails.
    const std::string& shown = c.on_stdout ? exit->out : exit->err;
    EXPECT_THAT(c.on_stdout ? exit->err : exit->out, IsEmpty());
    for (const auto& text : c.has) EXPECT_THAT(shown, HasSubstr(text));
  }
}

TEST(Grammar, HelpListsTheSubcommandsInTheirOrder) {
  auto outcome = parse({"--help"});
  // Refers into outcome, which has to stay a named variable for as long as the text is read.
  const std::string& help = std::get<ParseExit>(outcome).out;
  // Each search starts at the previous hit, so a name listed too early is not found. If orders
  // stood above positions, the search from positions would miss it.
  std::size_t last = 0;
  for (const char* name : {"status", "positions", "orders", "accounts", "probe-history",
                           "order-history", "lookup", "locate", "help"}) {
    // The line break, the two spaces and the trailing space tie the name to the start of a listing
    // line, so the same word inside a description does not count.
    std::size_t at = help.find(std::string("\n  ") + name + " ", last);
    ASSERT_NE(at, std::string::npos) << name << "\n" << help;
    last = at;
  }
  // A subcommand of locate must not show up in the top-level list.
  EXPECT_THAT(help, Not(HasSubstr("destinations")));
}

}  // namespace
}  // namespace tellaro::cli
