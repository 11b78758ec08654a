// Child processes of the end-to-end driver: the program under test and the simulator.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tellaro::e2e {

// Variables to set (a value) or to remove (none) on top of the driver's own environment.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

struct ExitStatus {
  int code = -1;      // the exit code when the process exited
  int signal = 0;     // the signal that ended it, else 0
  bool hung = false;  // still running at the limit, then killed
  // The "Max core file size" line of /proc/PID/limits as the process ended; empty when killed.
  std::string core_limit;
};

// Where a child's standard output or error goes: a file, a pipe whose reader is already gone
// (standard output only), or nowhere (the descriptor closed).
enum class Output { File, ClosedPipe, Closed };

// One child with standard input from /dev/null and standard output and error into files (or as
// `output` and `error_output` say); one that cannot be started exits with 127. It starts with its
// soft core-size limit raised to the hard one, so what it does to that limit shows. It dies with
// the driver, and the destructor ends one that is still running (SIGTERM, then SIGKILL).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env,
               const std::filesystem::path& out_file, const std::filesystem::path& err_file,
               Output output = Output::File, Output error_output = Output::File);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Whether it has ended; reaps it when it has.
  bool ended();
  // How it ended, once ended() has said so.
  const std::optional<ExitStatus>& status() const { return status_; }
  // Waits until it ends, or kills it once `limit` has passed (a guard against hangs only).
  ExitStatus wait(std::chrono::seconds limit);

 private:
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  void kill_now();
  void stop();

  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// How a child ended, in words: "exited with code 3", "was killed by signal 9 (Killed)".
std::string describe(const ExitStatus& status);

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& text);

}  // namespace tellaro::e2e
