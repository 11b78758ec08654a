#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>

#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "allocator.hpp"
#include "console.hpp"
#include "flow.hpp"
#include "grammar.hpp"

#ifndef TELLARO_BUILD_ID
#define TELLARO_BUILD_ID "unknown"
#endif

namespace {

// The process holds the password and the session cookies in memory: a core dump must not.
void disable_core_dumps() {
  const rlimit none{0, 0};
  setrlimit(RLIMIT_CORE, &none);
}

}  // namespace

int main(int argc, char** argv) {
  disable_core_dumps();
  // A reader that closed standard output is seen as EPIPE by the console, for every broker.
  signal(SIGPIPE, SIG_IGN);
  tellaro::tune_allocator();
  using namespace tellaro::cli;
  ProcessConsole console;
  try {
    std::vector<std::string> args(argv, argv + argc);
    ParseOutcome parsed =
        parse_command_line(args, fmt::format("{} ({})", TELLARO_VERSION, TELLARO_BUILD_ID));
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
      console.out(exit->out);
      console.err(exit->err);
      console.exit(exit->code);
    }
    run_program(std::get<Cli>(parsed), console, default_program_parts());
  } catch (const std::exception& e) {
    console.err_line(fmt::format("internal error: {}", e.what()));
    console.exit(101);
  }
}
