// tws-sim: a loopback TWS with the default answers, for the demo.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tws_sim.hpp"

int main(int argc, char** argv) {
  tellaro::sim::TwsSimOptions options;
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string flag = argv[i];
    if (flag == "--port") {
      options.port = std::atoi(argv[i + 1]);
    } else if (flag == "--accounts") {
      options.accounts = argv[i + 1];
    } else {
      std::fprintf(stderr, "usage: tws-sim [--port N] [--accounts DU1,DU2]\n");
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
  std::printf("tws-sim listening on %s\n", sim.address().c_str());
  std::fflush(stdout);
  int signal = 0;
  sigwait(&stop, &signal);
  return 0;
}
