/*
 * Runs a program as a child process, with its output sent to files, a broken pipe or a closed
 * descriptor, and records how it ended. The constructor forks and executes; wait and stop poll
 * ended(), which reaps the child once and keeps the result in status_. Once status_ is set, they
 * neither signal nor wait for pid_ again, since the system may reuse the number. The destructor
 * stops a child that still runs.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tellaro::e2e {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kPoll{20};

// A name without a value is removed. Changes A=1 and B without a value turn A=0, B=2, C=3 into
// C=3, A=1.
std::vector<std::string> environment_with(const EnvChanges& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    if (changes.count(text.substr(0, text.find('='))) == 0) out.push_back(text);
  }
  for (const auto& [name, value] : changes) {
    if (value) out.push_back(name + "=" + *value);
  }
  return out;
}

// The pointers lead into `texts`, which must outlive them unchanged. execve needs the closing
// null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Read while the process is a zombie: its limits stay readable until it is reaped.
std::string core_limit_of(pid_t pid) {
  std::istringstream limits(read_file("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(limits, line);) {
    if (line.rfind("Max core file size", 0) == 0) return line;
  }
  return {};
}

ExitStatus decode(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) status.code = WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) status.signal = WTERMSIG(raw);
  return status;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const EnvChanges& env,
                           const std::filesystem::path& out_file,
                           const std::filesystem::path& err_file, Output output,
                           Output error_output) {
  const bool closed_pipe = output == Output::ClosedPipe;
  int pipe_ends[2] = {-1, -1};
  if (closed_pipe && pipe(pipe_ends) != 0) throw std::runtime_error("cannot make a pipe");
  // Built before the fork, so the child need not allocate: another thread could have held the
  // allocator's lock at the fork, and it would stay locked in the child.
  std::vector<std::string> args = argv;
  std::vector<std::string> vars = environment_with(env);
  std::vector<char*> arg_ptrs = pointers(args);
  std::vector<char*> var_ptrs = pointers(vars);
  const pid_t parent = getpid();

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork for " + argv[0]);
  if (pid_ == 0) {
    // A driver that dies (an assertion abort, a ctest time-out) takes the child with it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent id
    // reveals that.
    if (getppid() != parent) _exit(127);
    const int in = open("/dev/null", O_RDONLY);
    if (closed_pipe) close(pipe_ends[0]);
    const int out = closed_pipe ? pipe_ends[1]
                    : output == Output::Closed
                        ? open("/dev/null", O_WRONLY)
                        : open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = error_output == Output::Closed
                        ? open("/dev/null", O_WRONLY)
                        : open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) {
      _exit(127);
    }
    // Only 0, 1 and 2 reach the program; a closed standard output or error leaves 1 or 2 free.
    for (const int fd : {in, out, err}) {
      // A descriptor of 2 or less is already a standard stream, and closing it would undo the dup2
      // calls.
      if (fd > 2) close(fd);
    }
    if (output == Output::Closed) close(1);
    if (error_output == Output::Closed) close(2);
    rlimit core{};
    if (getrlimit(RLIMIT_CORE, &core) == 0) {
      // The child starts with its soft core limit raised to the hard one, so a lower soft limit
      // found at its end was set after this point.
      core.rlim_cur = core.rlim_max;
      setrlimit(RLIMIT_CORE, &core);
    }
    execve(arg_ptrs[0], arg_ptrs.data(), var_ptrs.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffered output copied
    // from the parent.
    _exit(127);
  }
  // With no read end left open, the child's writes raise SIGPIPE or fail with EPIPE; one kept here
  // would let them succeed until the pipe filled.
  if (closed_pipe) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::ended() {
  if (status_) return true;
  siginfo_t info{};
  // WNOWAIT leaves the zombie in place so that its limits can be read before waitpid reaps it.
  // While the child runs, WNOHANG returns 0 with si_pid still 0, hence the second test.
  if (waitid(P_PID, pid_, &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != pid_) {
    return false;
  }
  const std::string core_limit = core_limit_of(pid_);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  status_ = decode(raw);
  status_->core_limit = core_limit;
  return true;
}

bool ChildProcess::wait_until(std::chrono::steady_clock::time_point deadline) {
  while (!ended()) {
    // Tested after ended(), so a child that finished during the last sleep is not counted as late.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// Call only while the child is not yet reaped. SIGKILL cannot be caught, so the blocking waitpid
// is expected to return soon.
void ChildProcess::kill_now() {
  kill(pid_, SIGKILL);
  int raw = 0;
  waitpid(pid_, &raw, 0);
  status_ = decode(raw);
}

ExitStatus ChildProcess::wait(std::chrono::seconds limit) {
  if (!wait_until(Clock::now() + limit)) {
    kill_now();
    // Tells a time-out from a child that died of SIGKILL for another reason.
    status_->hung = true;
  }
  return *status_;
}

void ChildProcess::stop() {
  // kill would take a negative pid_ as a process group or as every process it may signal. ended()
  // also reaps a child that has already finished.
  if (pid_ < 0 || ended()) return;
  kill(pid_, SIGTERM);
  if (!wait_until(Clock::now() + std::chrono::seconds(5))) kill_now();
}

std::string describe(const ExitStatus& status) {
  if (status.signal != 0) {
    const char* name = strsignal(status.signal);
    return "was killed by signal " + std::to_string(status.signal) + " (" +
           (name ? name : "unknown") + ")";
  }
  return "exited with code " + std::to_string(status.code);
}

// A file that cannot be opened gives an empty string, so core_limit_of then finds no line and
// returns empty too.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace tellaro::e2e
