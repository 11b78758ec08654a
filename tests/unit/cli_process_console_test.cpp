// The real console's standard output when it takes no more, in a child process each: the run
// must end at the first failed write, not after the whole report.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "console.hpp"

namespace tellaro::cli {
namespace {

struct Outcome {
  int code = -1;
  std::string err;
};

// Runs a report far larger than any stdio buffer into `out_fd`, then a line that must never
// come; standard error is captured.
Outcome run_report_into(int out_fd) {
  int err_pipe[2];
  if (pipe(err_pipe) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGPIPE, SIG_IGN);  // as main does
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    close(err_pipe[0]);
    ProcessConsole console;
    const std::string line(79, 'x');
    for (int i = 0; i < 10000; ++i) console.out_line(line);
    console.err_line("the report went on");
    console.exit(0);
  }
  close(err_pipe[1]);
  Outcome outcome;
  char buf[256];
  for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) outcome.err.append(buf, n);
  close(err_pipe[0]);
  int raw = 0;
  waitpid(child, &raw, 0);
  outcome.code = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  return outcome;
}

TEST(ProcessConsole, StandardOutputThatTakesNoMoreEndsTheRunAtOnce) {
  struct Case {
    const char* name;
    bool full_disk;  // else a pipe whose reader is gone
    int code;
    const char* err;
  };
  const Case cases[] = {
      {"full disk", true, 1, "Failed to write to standard output: No space left on device\n"},
      {"closed pipe", false, 141, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fd = -1;
    int ends[2] = {-1, -1};
    if (c.full_disk) {
      fd = open("/dev/full", O_WRONLY);
    } else {
      ASSERT_EQ(pipe(ends), 0);
      close(ends[0]);
      fd = ends[1];
    }
    ASSERT_GE(fd, 0);
    const Outcome outcome = run_report_into(fd);
    close(fd);
    EXPECT_EQ(outcome.code, c.code);
    EXPECT_EQ(outcome.err, c.err);
  }
}

}  // namespace
}  // namespace tellaro::cli
