// dxtrade-sim: the simulator as a program, for scripts/demo and the end-to-end tests.
// Prints the port on the first line of standard output, then serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "dxtrade_sim.hpp"
#include "scenario.hpp"

namespace {

constexpr const char* kUsage =
    "usage: dxtrade-sim [--scenario FILE] [--port N] [--port-file FILE]\n"
    "  --scenario FILE   routes and push frames to serve (JSON); default: the built-in platform\n"
    "  --port N          listen on 127.0.0.1:N (default: any free port)\n"
    "  --port-file FILE  also write the port to FILE once listening\n";

int usage_error(const std::string& message) {
  std::cerr << "dxtrade-sim: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string scenario_path;
  std::string port_file;
  long port = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (i + 1 >= argc) return usage_error("missing value for " + std::string(arg));
    const std::string value = argv[++i];
    if (arg == "--scenario") {
      scenario_path = value;
    } else if (arg == "--port-file") {
      port_file = value;
    } else if (arg == "--port") {
      char* end = nullptr;
      port = std::strtol(value.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) return usage_error("bad port " + value);
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }

  // Only the main thread takes the stop signals; the server thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  tellaro::sim::DxtradeSim sim;
  try {
    if (!scenario_path.empty()) {
      tellaro::sim::load_scenario(sim, tellaro::sim::read_scenario_file(scenario_path));
    }
    sim.start(static_cast<std::uint16_t>(port));
  } catch (const std::exception& e) {
    std::cerr << "dxtrade-sim: " << e.what() << "\n";
    return 1;
  }
  std::cout << sim.port() << std::endl;
  if (!port_file.empty()) {
    const std::string temp = port_file + ".tmp";
    std::ofstream(temp) << sim.port() << "\n";
    std::rename(temp.c_str(), port_file.c_str());  // appears whole
  }

  int received = 0;
  sigwait(&stop_signals, &received);
  sim.stop();
  return 0;
}
