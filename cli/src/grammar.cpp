/*
 * Builds the command-line grammar and turns a parse into either a filled Cli or a finished exit
 * with its texts and code. The subcommand modules declare their own parts on the shared app, and
 * parsing writes through references into the caller's Cli. Help, version and usage errors leave
 * the parser as exceptions, which parse_command_line maps to ParseExit: requested output goes to
 * `out` with code 0, errors go to `err` with code 2.
 */
#include "grammar.hpp"

#include <CLI/CLI.hpp>

#include "locate_commands.hpp"
#include "lookup_report.hpp"
#include "order_history.hpp"
#include "probe_history.hpp"
#include "snapshot_reports.hpp"

namespace tellaro::cli {

namespace {

// Thrown by a `help` subcommand's callback: the finished answer of the parse.
struct HelpAnswer {
  ParseExit exit;
};

// Walks up through the parents, so a nested command reads as typed, such as "tellaro-cli locate
// help".
std::string command_path(const CLI::App* app) {
  std::string path = app->get_name();
  for (const CLI::App* parent = app->get_parent(); parent; parent = parent->get_parent()) {
    path = parent->get_name() + " " + path;
  }
  return path;
}

// Help of `app` itself, not of a subcommand selected under it.
std::string help_of(const CLI::App* app) {
  return app->get_formatter()->make_help(app, command_path(app), CLI::AppFormatMode::Normal);
}

std::string usage_of(const CLI::App* app) {
  auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(app->get_formatter());
  // make_usage belongs to CLI::Formatter and not to its base class, hence the cast; another kind
  // of formatter gives an empty usage text.
  return formatter ? formatter->make_usage(app, command_path(app)) : std::string();
}

std::string usage_error(const CLI::App* app, const std::string& message) {
  return "error: " + message + "\n\n" + usage_of(app) + "\nFor more information, try '--help'.\n";
}

std::string leftover_message(const std::string& arg) {
  if (!arg.empty() && arg.front() == '-') return "unexpected argument '" + arg + "' found";
  return "unrecognized subcommand '" + arg + "'";
}

// The deepest subcommand the parse reached.
const CLI::App* selected_command(const CLI::App* app) {
  // Without an argument, get_subcommands returns only the subcommands that were parsed, so the
  // loop ends where the command line did.
  for (auto subs = app->get_subcommands(); !subs.empty(); subs = app->get_subcommands()) {
    app = subs.front();
  }
  return app;
}

// The parser's `help` subcommand: help of the named subcommand path, or of `parent`.
void add_help_command(CLI::App& parent) {
  // Shared, because the option writes into the vector and the callback reads it during the parse,
  // long after this function has returned.
  auto names = std::make_shared<std::vector<std::string>>();
  CLI::App* help =
      parent.add_subcommand("help", "Print this message or the help of the given subcommand(s)");
  help->add_option("COMMAND", *names, "The subcommand whose help to print")->type_name("");
  help->callback([&parent, names] {
    const CLI::App* target = &parent;
    for (const std::string& name : *names) {
      const CLI::App* next = nullptr;
      // The empty filter returns the declared subcommands, where the call without an argument
      // would give only the parsed ones.
      for (const CLI::App* sub : target->get_subcommands({})) {
        if (sub->get_name() == name) next = sub;
      }
      if (!next) {
        throw HelpAnswer{{2, "", usage_error(target, "unrecognized subcommand '" + name + "'")}};
      }
      target = next;
    }
    // With no names given, target is still `parent`.
    throw HelpAnswer{{0, help_of(target), ""}};
  });
}

}  // namespace

// The app keeps references into `cli`, which must therefore outlive it and stay in place.
std::unique_ptr<CLI::App> build_command_line(Cli& cli, const std::string& version) {
  auto app = std::make_unique<CLI::App>("Corvantis Trader CLI", "tellaro-cli");
  app->set_version_flag("-V,--version", "tellaro-cli " + version);
  app->require_subcommand(1);
  app->add_option("-c,--config", cli.config, "Path to config file")->type_name("CONFIG");
  app->add_option("-b,--broker", cli.broker, "Override broker type (dxtrade or ibkr)")
      ->type_name("BROKER");

  setup_snapshot_commands(*app, cli);
  setup_probe_history(*app, cli);
  setup_order_history(*app, cli);
  setup_lookup(*app, cli);
  setup_locate(*app, cli);
  // Must follow setup_locate: get_subcommand throws when "locate" is not declared yet.
  add_help_command(*app->get_subcommand("locate"));
  add_help_command(*app);
  return app;
}

ParseOutcome parse_command_line(const std::vector<std::string>& args, const std::string& version) {
  Cli cli;
  auto app = build_command_line(cli, version);
  // A bare call gets the help as an error. The check also covers empty `args`, for which the
  // rend() - 1 below would be invalid.
  if (args.size() <= 1) return ParseExit{2, "", help_of(app.get())};

  // CLI11 takes the arguments in reverse order, without the program path.
  std::vector<std::string> rest(args.rbegin(), args.rend() - 1);
  try {
    app->parse(rest);
  } catch (const HelpAnswer& answer) {
    return answer.exit;
  } catch (const CLI::CallForHelp&) {
    // CLI11's own help() descends to the selected subcommand, so "locate --help" prints the help
    // of locate.
    return ParseExit{0, app->help(), ""};
  } catch (const CLI::CallForAllHelp&) {
    return ParseExit{0, app->help("", CLI::AppFormatMode::All), ""};
  } catch (const CLI::CallForVersion& version_call) {
    return ParseExit{0, std::string(version_call.what()) + "\n", ""};
  } catch (const CLI::RequiredError& error) {
    // CLI11 checks requirements before leftovers; a leftover is the better message.
    const CLI::App* where = selected_command(app.get());
    std::vector<std::string> left = app->remaining(true);
    if (!left.empty()) return ParseExit{2, "", usage_error(where, leftover_message(left.front()))};
    if (where == app->get_subcommand("locate")) return ParseExit{2, "", help_of(where)};
    return ParseExit{2, "", usage_error(where, error.what())};
  } catch (const CLI::ParseError& error) {
    // CLI11's exceptions caught above derive from ParseError, so this handler has to stay last.
    return ParseExit{2, "", usage_error(selected_command(app.get()), error.what())};
  }
  return cli;
}

}  // namespace tellaro::cli
