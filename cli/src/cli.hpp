/*
 * Plain data types that carry a parsed command line from whatever fills them to whatever runs the
 * command. The alternative held in the variant says which command was chosen, and its fields are
 * that command's arguments; the empty structs serve as tags alone.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tellaro::cli {

// The parsed command line. Every text stays exactly as typed.
namespace command {
struct Status {};
struct Positions {};
struct Orders {};
struct Accounts {};
struct ProbeHistory {};
struct OrderHistory {
  std::optional<std::string> account;
  std::optional<std::string> from;
  std::optional<std::string> to;
  std::string output = "table";
};
struct Lookup {
  std::vector<std::string> symbols;
};
}  // namespace command

namespace locate {
struct Destinations {};
struct List {};
struct Request {
  std::string symbol;
  std::int64_t quantity = 0;
  // Empty when no destination was given, which stays distinct from an empty text.
  std::optional<std::string> destination;
};
struct Accept {
  std::string locate_id;
};
struct Decline {
  std::string locate_id;
};
}  // namespace locate

using Command = std::variant<command::Status, command::Positions, command::Orders,
                             command::Accounts, command::ProbeHistory, command::OrderHistory,
                             command::Lookup, locate::Destinations, locate::List, locate::Request,
                             locate::Accept, locate::Decline>;

struct Cli {
  std::optional<std::string> config;
  std::optional<std::string> broker;
  // A default-made Cli holds command::Status, the variant's first alternative.
  Command command;
};

}  // namespace tellaro::cli
