#include "flow.hpp"

#include <fmt/format.h>

#include "connect.hpp"
#include "dxtrade/base_url.hpp"
#include "locate_commands.hpp"
#include "lookup_report.hpp"
#include "net/url.hpp"
#include "order_history.hpp"
#include "probe_history.hpp"
#include "snapshot_reports.hpp"

namespace tellaro::cli {

namespace {
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;
}  // namespace

ProgramParts default_program_parts() {
  return ProgramParts{[](const std::optional<std::string>& path, const config::ConfigCheck& check) {
                        return config::load_config(path, check);
                      },
                      connect_broker, Waits{}};
}

void run_command(const Command& command, BrokerSession& session, Console& console,
                 const Waits& waits) {
  const BrokerState& state = session.state;
  std::visit(
      Overload{
          [&](const command::Status&) { print_status(state, console); },
          [&](const command::Positions&) { print_positions(state, console); },
          [&](const command::Orders&) { print_orders(state, console); },
          [&](const command::Accounts&) { print_accounts(state, console); },
          [&](const command::ProbeHistory&) { run_probe_history(session, console, waits); },
          [&](const command::OrderHistory& args) {
            run_order_history(args, session, console, waits);
          },
          [&](const command::Lookup& args) { run_lookup(args.symbols, *session.broker, console); },
          [&](const locate::Destinations&) { print_locate_destinations(state, console); },
          [&](const locate::List&) { print_locate_list(state, console); },
          [&](const locate::Request& args) { run_locate_request(args, session, console, waits); },
          [&](const locate::Accept& args) {
            run_locate_accept(args.locate_id, *session.broker, console);
          },
          [&](const locate::Decline& args) {
            run_locate_decline(args.locate_id, *session.broker, console);
          },
      },
      command);
}

void run_program(const Cli& cli, Console& console, const ProgramParts& parts) {
  // --broker replaces the file's kind for the run; an unknown name ends it after the load.
  const std::optional<config::BrokerType> chosen =
      cli.broker ? config::parse_broker_type(*cli.broker) : std::nullopt;
  auto loaded = parts.load_config(cli.config, [&](const config::Config& read) -> Result<void> {
    // Once, for the kind that will run: only DXtrade uses the base URL.
    if ((cli.broker && !chosen) ||
        chosen.value_or(read.broker.broker_type) != config::BrokerType::Dxtrade) {
      return {};
    }
    return dxtrade::check_base_url(read.broker.base_url);
  });
  // A parse report and a refused login's pretty JSON run over lines of our own.
  if (!loaded) console.fail_lines("Error loading config: " + loaded.error().display());
  config::Config config = std::move(loaded).value();

  if (cli.broker) {
    if (!chosen) {
      console.fail(fmt::format("Unknown broker type '{}' (expected: dxtrade, ibkr)", *cli.broker));
    }
    config.broker.broker_type = *chosen;
  }
  // Only a DXtrade base URL was refused with user information; an unused one may hold it too.
  console.err_line(fmt::format("Connecting to {} ({})...", net::shown_url(config.broker.base_url),
                               config::broker_type_display_name(config.broker.broker_type)));

  auto connected = parts.connect(config);
  if (!connected) console.fail_lines("Connection failed: " + connected.error().display());
  BrokerSession session = std::move(connected).value();

  // A started stream is released inside the handler: thread handle first, then the receiver.
  run_command(cli.command, session, console, parts.waits);

  session.state = BrokerState();
  session.broker.reset();
  session.start_stream = nullptr;
  config = config::Config();
  console.exit(0);
}

}  // namespace tellaro::cli
