#pragma once

#include <functional>
#include <optional>
#include <string>

#include "broker.hpp"
#include "cli.hpp"
#include "config/config.hpp"
#include "config/load_config.hpp"
#include "console.hpp"
#include "update_stream.hpp"

// One run after parsing: configuration, broker kind, connect, the subcommand, release, exit.
namespace tellaro::cli {

// What a run is built from; tests replace the connect (and may shrink the waits).
struct ProgramParts {
  std::function<Result<config::Config>(const std::optional<std::string>&,
                                       const config::ConfigCheck&)>
      load_config;
  std::function<Result<BrokerSession>(const config::Config&)> connect;
  Waits waits;
};

// The real loader and the connect table.
ProgramParts default_program_parts();

// Runs the subcommand's handler on the connected session.
void run_command(const Command& command, BrokerSession& session, Console& console,
                 const Waits& waits);

// Never returns: every path ends with console.exit (0 after a normal run, 1 after its one
// error line).
[[noreturn]] void run_program(const Cli& cli, Console& console, const ProgramParts& parts);

}  // namespace tellaro::cli
