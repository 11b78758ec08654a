// dxtrade-sim: the simulator as a program, for scripts/demo and the end-to-end tests.
// Prints the port on the first line of standard output, then serves until SIGINT or SIGTERM;
// with --request-log it then writes the method and target of each request it received.
#include <csignal>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "dxtrade_sim.hpp"
#include "scenario.hpp"
#include "sim_program.hpp"

namespace {

constexpr const char* kUsage =
    "usage: dxtrade-sim [--scenario FILE] [--port N] [--port-file FILE] [--request-log FILE]\n"
    "  --scenario FILE     routes and push frames to serve (JSON); default: the built-in platform\n"
    "  --port N            listen on 127.0.0.1:N (default: any free port)\n"
    "  --port-file FILE    also write the port to FILE once listening\n"
    "  --request-log FILE  on stopping, write each request's method and target to FILE\n";

}  // namespace

int main(int argc, char** argv) {
  const tellaro::sim::ProgramArgs args = tellaro::sim::parse_program_args(
      argc, argv, "dxtrade-sim", kUsage, {"--scenario", "--port-file", "--request-log"});
  if (args.exit_code) return *args.exit_code;
  const std::string* scenario_path = args.value("--scenario");
  const std::string* port_file = args.value("--port-file");
  const std::string* request_log = args.value("--request-log");

  // Only the main thread takes the stop signals; the server thread inherits the mask.
  const sigset_t stop_signals = tellaro::sim::block_stop_signals();

  tellaro::sim::DxtradeSim sim;
  try {
    if (scenario_path != nullptr && !scenario_path->empty()) {
      tellaro::sim::load_scenario(sim, tellaro::sim::read_scenario_file(*scenario_path));
    }
    sim.start(static_cast<std::uint16_t>(args.port));
  } catch (const std::exception& e) {
    std::cerr << "dxtrade-sim: " << e.what() << "\n";
    return 1;
  }
  std::cout << sim.port() << std::endl;
  if (port_file != nullptr && !port_file->empty()) {
    tellaro::sim::write_port_file(*port_file, sim.port());
  }

  tellaro::sim::wait_for_stop(stop_signals);
  sim.stop();
  if (request_log != nullptr && !request_log->empty()) {
    std::ofstream log(*request_log, std::ios::binary | std::ios::trunc);
    for (const auto& request : sim.requests())
      log << request.method << ' ' << request.target << '\n';
    if (!log) return 1;
  }
  return 0;
}
