#pragma once

#include <string>
#include <vector>

#include "broker.hpp"
#include "cli.hpp"
#include "console.hpp"

namespace CLI {
class App;
}

namespace tellaro::cli {

void setup_lookup(CLI::App& app, Cli& cli);

// One block per symbol: search, then instrument details. A failing symbol is reported on
// standard error and the next one is tried; never ends the run.
void run_lookup(const std::vector<std::string>& symbols, Broker& broker, Console& console);

}  // namespace tellaro::cli
