#pragma once

#include "cli.hpp"
#include "console.hpp"
#include "state.hpp"

namespace CLI {
class App;
}

// The reports that print what the connect gathered: no request, no stream, no failure.
namespace tellaro::cli {

// status, positions, orders and accounts.
void setup_snapshot_commands(CLI::App& app, Cli& cli);
// locate destinations and locate list.
void setup_locate_listings(CLI::App& locate, Cli& cli);

void print_status(const BrokerState& state, Console& console);
void print_positions(const BrokerState& state, Console& console);
void print_orders(const BrokerState& state, Console& console);
void print_accounts(const BrokerState& state, Console& console);
void print_locate_destinations(const BrokerState& state, Console& console);
void print_locate_list(const BrokerState& state, Console& console);

}  // namespace tellaro::cli
