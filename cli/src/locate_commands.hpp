#pragma once

#include <string>
#include <string_view>

#include "broker.hpp"
#include "cli.hpp"
#include "console.hpp"
#include "update_stream.hpp"

namespace CLI {
class App;
}

namespace tellaro::cli {

// locate and its five subcommands.
void setup_locate(CLI::App& app, Cli& cli);

// Asks for a quote and waits for the short-locate update of the symbol and quantity asked (or
// of the symbol, naming no quantity). No quote in time, or a closed channel, is reported and is
// not a failure.
void run_locate_request(const locate::Request& args, BrokerSession& session, Console& console,
                        const Waits& waits);
void run_locate_accept(const std::string& locate_id, Broker& broker, Console& console);
void run_locate_decline(const std::string& locate_id, Broker& broker, Console& console);

// The id as one shell word: unchanged when it holds only [A-Za-z0-9._-], else single-quoted.
std::string shell_word(std::string_view text);

}  // namespace tellaro::cli
