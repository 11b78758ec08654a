/*
 * Locates a Node.js binary and the installed npm package, and runs a script under that binary as a
 * child process with a time limit. The lookups read the environment and the file system and report
 * something absent as an empty optional. run_peer gives the child a fresh temporary directory as
 * its working directory and HOME. Standard output comes back through a pipe that is drained until
 * end of file or the deadline, and the child is then reaped before its stderr file is read and the
 * directory removed.
 */
#include "peer.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace tellaro::interop {

namespace fs = std::filesystem;

namespace {

std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::optional<fs::path> find_node() {
  std::stringstream dirs(env_or_empty("PATH"));
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / "node";
    // access() also grants X_OK on a directory that may be searched, so a directory named node has
    // to be ruled out separately.
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
  }
  return std::nullopt;
}

fs::path npm_cache_dir() {
  // A variable set to the empty text counts as unset, because env_or_empty returns the same for
  // both.
  std::string cache = env_or_empty("XDG_CACHE_HOME");
  fs::path base = cache.empty() ? fs::path(env_or_empty("HOME")) / ".cache" : fs::path(cache);
  return base / "tellaro" / "npm";
}

std::optional<std::string> installed_peer_version(const fs::path& node_modules) {
  fs::path manifest = node_modules / kPeerPackage / "package.json";
  if (!fs::exists(manifest)) return std::nullopt;
  // The last argument turns parse exceptions off, so a damaged manifest comes back as a discarded
  // value and ends as "none" like an absent one.
  auto json = nlohmann::json::parse(read_whole(manifest), nullptr, false);
  if (json.is_discarded() || !json.contains("version") || !json["version"].is_string()) {
    return std::nullopt;
  }
  return json["version"].get<std::string>();
}

PeerRun run_peer(const PeerSetup& setup, const std::string& plan, std::chrono::seconds limit) {
  std::string pattern = (fs::temp_directory_path() / "tellaro-interop-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern holds the real path only after this call.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  const fs::path work = pattern;
  const fs::path err_file = work / "stderr";

  int out_pipe[2];
  // Close-on-exec keeps the pipe's own descriptors out of the child; the copy that dup2 puts on
  // descriptor 1 survives the exec.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");

  std::vector<std::string> args = {setup.node.string(), setup.script.string(), plan};
  std::vector<std::string> env = {"PATH=" + env_or_empty("PATH"), "HOME=" + work.string(),
                                  "NODE_PATH=" + setup.node_modules.string()};
  // These hold pointers into the strings of args and env, so neither vector may change until
  // posix_spawn has returned.
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  // With stderr going to a file, the loop below has one pipe to drain, and a talkative child
  // cannot block on a second one.
  posix_spawn_file_actions_addopen(&actions, 2, err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addchdir_np(&actions, work.c_str());
  pid_t pid = -1;
  int spawned =
      ::posix_spawn(&pid, setup.node.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    fs::remove_all(work);
    throw std::runtime_error("cannot start " + setup.node.string());
  }

  PeerRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char chunk[4096];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      ::kill(pid, SIGKILL);
      run.killed = true;
      break;
    }
    pollfd p{out_pipe[0], POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    // A timeout goes back to the top, where the deadline check kills the child.
    if (ready <= 0) continue;
    ssize_t n = ::read(out_pipe[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes means that the last write end is closed, which can happen only because the parent
    // has closed its own copy.
    if (n <= 0) break;
    run.out.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out_pipe[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal, its own or ours, keeps the exit code -1.
  if (!run.killed && WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  run.err = read_whole(err_file);
  fs::remove_all(work);
  return run;
}

}  // namespace tellaro::interop
