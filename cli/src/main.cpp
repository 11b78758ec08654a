#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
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

// A standard descriptor the caller closed would go to the next file, socket or eventfd opened,
// and the report with it. /dev/null read-only holds each number: writes to 1 and 2 still fail
// (EBADF, as on the closed descriptor), and a read of 0 sees the end of input.
void reserve_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are held.
    const int held = open("/dev/null", O_RDONLY);
    if (held != fd && held >= 0) close(held);
  }
}

}  // namespace

int main(int argc, char** argv) {
  reserve_standard_descriptors();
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
