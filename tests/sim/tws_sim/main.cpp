// tws-sim: a loopback TWS, for the demo. With --demo it answers as a small paper gateway.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "demo_answers.hpp"
#include "tws_sim.hpp"

int main(int argc, char** argv) {
  tellaro::sim::TwsSimOptions options;
  bool demo = false;
  std::string port_file;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--demo") {
      demo = true;
      options.accounts = tellaro::sim::kDemoAccounts;
      continue;
    }
    if (i + 1 >= argc) flag = "--help";
    if (flag == "--port") {
      options.port = std::atoi(argv[++i]);
    } else if (flag == "--accounts") {
      options.accounts = argv[++i];
    } else if (flag == "--port-file") {
      port_file = argv[++i];
    } else {
      std::fprintf(stderr,
                   "usage: tws-sim [--port N] [--accounts DU1,DU2] [--demo] [--port-file FILE]\n");
      return 2;
    }
  }
  // Blocked before the server's threads start, so only sigwait sees them.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  tellaro::sim::TwsSim sim(options);
  if (demo) tellaro::sim::answer_as_demo_gateway(sim);
  std::printf("tws-sim listening on %s\n", sim.address().c_str());
  std::fflush(stdout);
  if (!port_file.empty()) {
    const std::string temp = port_file + ".tmp";
    std::ofstream(temp) << sim.port() << "\n";
    std::rename(temp.c_str(), port_file.c_str());  // appears whole
  }
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
