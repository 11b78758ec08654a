#pragma once

// The command line and the life of a simulator program: options, the port file, and serving until
// SIGINT or SIGTERM. Header only, so the simulators stay free of any library of ours.

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tellaro::sim {

struct ProgramArgs {
  // Each --NAME VALUE the program takes, by its --NAME.
  std::map<std::string, std::string, std::less<>> values;
  long port = 0;
  // Set when the program ends at once: 0 after --help, 2 after a bad command line.
  std::optional<int> exit_code;

  const std::string* value(std::string_view name) const {
    auto it = values.find(name);
    return it == values.end() ? nullptr : &it->second;
  }
};

// Reads --port N, --help and the --NAME VALUE options in `names`; a bad line is told on standard
// error as "PROGRAM: why" followed by the usage.
inline ProgramArgs parse_program_args(int argc, char** argv, const char* program, const char* usage,
                                      std::initializer_list<std::string_view> names) {
  ProgramArgs args;
  auto fail = [&](const std::string& message) {
    std::fprintf(stderr, "%s: %s\n%s", program, message.c_str(), usage);
    args.exit_code = 2;
    return args;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      args.exit_code = 0;
      return args;
    }
    if (i + 1 >= argc) return fail("missing value for " + std::string(arg));
    const std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      args.port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || args.port < 0 || args.port > 65535) return fail("bad port " + value);
      continue;
    }
    bool known = false;
    for (std::string_view name : names) known = known || name == arg;
    if (!known) return fail("unknown option " + std::string(arg));
    args.values[std::string(arg)] = value;
  }
  return args;
}

// Blocks SIGINT and SIGTERM before the server's threads start, so they inherit the mask and only
// wait_for_stop sees the signals.
inline sigset_t block_stop_signals() {
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  return stop;
}

inline void wait_for_stop(const sigset_t& stop) {
  int received = 0;
  sigwait(&stop, &received);
}

// Writes the port under a temporary name first, so the file appears whole.
inline void write_port_file(const std::string& path, int port) {
  const std::string temp = path + ".tmp";
  std::ofstream(temp) << port << "\n";
  std::rename(temp.c_str(), path.c_str());
}

}  // namespace tellaro::sim
