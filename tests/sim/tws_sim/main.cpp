// tws-sim: a loopback TWS, for the demo and the end-to-end tests. Prints its address, then
// serves until SIGINT or SIGTERM.
#include <signal.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "scenario.hpp"
#include "sim_program.hpp"
#include "tws_sim.hpp"

namespace {

constexpr const char* kUsage =
    "usage: tws-sim [--scenario FILE] [--port N] [--accounts DU1,DU2] [--port-file FILE]\n"
    "  --scenario FILE   answers and faults to play (JSON); default: an empty paper account\n"
    "  --port N          listen on 127.0.0.1:N (default: any free port)\n"
    "  --accounts TEXT   the managed-accounts reply (replaces the scenario's)\n"
    "  --port-file FILE  also write the port to FILE once listening\n";

}  // namespace

int main(int argc, char** argv) {
  const tellaro::sim::ProgramArgs args = tellaro::sim::parse_program_args(
      argc, argv, "tws-sim", kUsage, {"--scenario", "--port-file", "--accounts"});
  // A set exit code means the arguments already decided the outcome, so nothing is started.
  if (args.exit_code) return *args.exit_code;
  const std::string* scenario_path = args.value("--scenario");
  const std::string* port_file = args.value("--port-file");
  const std::string* accounts = args.value("--accounts");

  // Comes before the simulator exists because a POSIX thread inherits the signal mask of its
  // creator. The same set is what the wait at the end uses.
  const sigset_t stop = tellaro::sim::block_stop_signals();

  // Optional, so that it can be built inside the try block and still live until the end of main.
  std::optional<tellaro::sim::TwsSim> sim;
  try {
    tellaro::sim::TwsScenario scenario;
    if (scenario_path != nullptr && !scenario_path->empty()) {
      scenario = tellaro::sim::tws_scenario(tellaro::sim::read_tws_scenario_file(*scenario_path));
    }
    // The port comes from the command line even if a scenario was loaded, while the accounts text
    // is replaced only when the option was given.
    scenario.options.port = static_cast<int>(args.port);
    if (accounts != nullptr) scenario.options.accounts = *accounts;
    sim.emplace(scenario.options);
    // Registered in list order, which tws_scenario relies on to let its silent handlers win.
    for (auto& [message_id, handler] : scenario.handlers) sim->on(message_id, std::move(handler));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tws-sim: %s\n", e.what());
    return 1;
  }
  std::printf("tws-sim listening on %s\n", sim->address().c_str());
  // Output to a pipe is buffered, so without the flush a waiting parent process might not see the
  // address while this program runs.
  std::fflush(stdout);
  if (port_file != nullptr && !port_file->empty()) {
    // Asks the simulator for the port, since the argument need not name one when any free port
    // will do.
    tellaro::sim::write_port_file(*port_file, sim->port());
  }
  tellaro::sim::wait_for_stop(stop);
  return 0;
}
