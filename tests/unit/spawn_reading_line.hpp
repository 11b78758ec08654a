#pragma once

// Starts a helper process of a test whose first line of standard output says it is ready
// (a port, a bus address).

#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace tellaro::test_support {

// Starts argv[0] (looked up on PATH unless it holds a slash) with standard output on a pipe and
// reads up to its first line break, for 20 s at most. Gives the pid, or -1 when it cannot start.
inline pid_t spawn_reading_line(char* const argv[], std::string& line) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  pollfd p{out[0], POLLIN, 0};
  char c;
  while (line.find('\n') == std::string::npos && poll(&p, 1, 20000) == 1 &&
         read(out[0], &c, 1) == 1) {
    line.push_back(c);
  }
  close(out[0]);
  return pid;
}

}  // namespace tellaro::test_support
