// tws-sim: a loopback TWS, for the demo and the end-to-end tests. Prints its address, then
// serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "scenario.hpp"
#include "tws_sim.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tws-sim [--scenario FILE] [--port N] [--accounts DU1,DU2] [--port-file FILE]\n"
    "  --scenario FILE   answers and faults to play (JSON); default: an empty paper account\n"
    "  --port N          listen on 127.0.0.1:N (default: any free port)\n"
    "  --accounts TEXT   the managed-accounts reply (replaces the scenario's)\n"
    "  --port-file FILE  also write the port to FILE once listening\n";

int usage_error(const std::string& message) {
  std::fprintf(stderr, "tws-sim: %s\n%s", message.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_path;
  std::string port_file;
  std::optional<std::string> accounts;
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (i + 1 >= argc) return usage_error("missing value for " + std::string(arg));
    const std::string value = argv[++i];
    if (arg == "--scenario") {
      scenario_path = value;
    } else if (arg == "--port-file") {
      port_file = value;
    } else if (arg == "--accounts") {
      accounts = value;
    } else if (arg == "--port") {
      char* end = nullptr;
      port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage_error("bad port " + value);
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }

  // Blocked before the server's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);

  std::optional<tellaro::sim::TwsSim> sim;
  try {
    tellaro::sim::TwsScenario scenario;
    if (!scenario_path.empty()) {
      scenario = tellaro::sim::tws_scenario(tellaro::sim::read_tws_scenario_file(scenario_path));
    }
    scenario.options.port = static_cast<int>(port);
    if (accounts) scenario.options.accounts = *accounts;
    sim.emplace(scenario.options);
    for (auto& [message_id, handler] : scenario.handlers) sim->on(message_id, std::move(handler));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tws-sim: %s\n", e.what());
    return 1;
  }
  std::printf("tws-sim listening on %s\n", sim->address().c_str());
  std::fflush(stdout);
  if (!port_file.empty()) {
    const std::string temp = port_file + ".tmp";
    std::ofstream(temp) << sim->port() << "\n";
    std::rename(temp.c_str(), port_file.c_str());  // appears whole
  }
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
