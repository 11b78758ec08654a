#pragma once

#include "broker.hpp"
#include "cli.hpp"
#include "console.hpp"
#include "update_stream.hpp"

namespace CLI {
class App;
}

namespace tellaro::cli {

void setup_probe_history(CLI::App& app, Cli& cli);

// A diagnostic of the order-history request: requests today (New York) up to now and dumps
// every update that follows.
void run_probe_history(BrokerSession& session, Console& console, const Waits& waits);

}  // namespace tellaro::cli
