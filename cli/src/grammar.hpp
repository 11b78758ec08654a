#pragma once

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cli.hpp"

namespace CLI {
class App;
}

namespace tellaro::cli {

// The whole declared grammar. Parsing fills `cli` through the subcommands' callbacks.
std::unique_ptr<CLI::App> build_command_line(Cli& cli, const std::string& version);

// What the parser decided instead of a Cli: help, version or a usage error, with the text for
// each stream and the exit code.
struct ParseExit {
  int code = 0;
  std::string out;
  std::string err;
};

using ParseOutcome = std::variant<Cli, ParseExit>;

// `args` are the process arguments; the first (the program's path) is not matched.
ParseOutcome parse_command_line(const std::vector<std::string>& args, const std::string& version);

}  // namespace tellaro::cli
