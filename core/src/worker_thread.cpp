/*
 * Reports a failed thread start and ends the process, flushing standard output first because _Exit
 * may not.
 */
#include "worker_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "debug.hpp"

namespace tellaro {

void exit_for_failed_spawn(const std::system_error& error) {
  std::fflush(stdout);
  write_stderr_line(std::string("failed to spawn thread: ") + error.what());
  std::_Exit(101);
}

}  // namespace tellaro
