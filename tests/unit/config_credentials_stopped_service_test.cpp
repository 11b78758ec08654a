// A Secret Service that owns its name but never answers: a real gnome-keyring-daemon on a bus of
// the test's own (tests/stopped_secret_service), stopped with SIGSTOP before the first call. The
// bus ends an unanswered call after kReplyTimeout with its NoReply error, standing in for
// D-Bus's 25 s. Its own process: GDBus keeps the first session bus it connects to, and the store
// remembers a service that did not answer.
#include <fcntl.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "config/load_config.hpp"
#include "configured_path.hpp"
#include "credentials/credentials.hpp"
#include "private_bus.hpp"
#include "time_scale.hpp"

namespace tellaro::credentials {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kReplyTimeout = std::chrono::milliseconds(3000);  // as in bus.conf

std::string read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// gnome-keyring's secrets component in the foreground, its login keyring unlocked with a
// throwaway password given on standard input; standard output goes nowhere.
pid_t start_keyring_daemon() {
  int in[2];
  if (pipe(in) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_addclose(&actions, in[1]);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>("gnome-keyring-daemon"), const_cast<char*>("--foreground"),
                  const_cast<char*>("--unlock"), const_cast<char*>("--components=secrets"),
                  nullptr};
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  if (rc == 0 && write(in[1], "throwaway", 9) != 9) pid = -1;
  close(in[1]);
  return rc == 0 ? pid : -1;
}

// Ends the daemon, stopped or not, however the test ends.
struct DaemonGuard {
  pid_t pid;
  ~DaemonGuard() {
    if (pid <= 0) return;
    kill(pid, SIGCONT);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
};

// The pid of the Secret Service's owner once it has taken its name (20 s at most), else 0.
guint32 secret_service_owner(GDBusConnection* bus) {
  for (auto deadline = Clock::now() + std::chrono::seconds(20); Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(50))) {
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "GetConnectionUnixProcessID", g_variant_new("(s)", "org.freedesktop.secrets"),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (!reply) continue;
    guint32 pid = 0;
    g_variant_get(reply, "(u)", &pid);
    g_variant_unref(reply);
    return pid;
  }
  return 0;
}

// Whether the process is stopped (state T in /proc/PID/stat), waiting 10 s at most.
bool stopped(pid_t pid) {
  const fs::path stat_file = "/proc/" + std::to_string(pid) + "/stat";
  for (auto deadline = Clock::now() + std::chrono::seconds(10); Clock::now() < deadline;
       std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    const std::string stat = read(stat_file);
    const auto name_end = stat.rfind(')');
    if (name_end != std::string::npos && stat.compare(name_end, 3, ") T") == 0) return true;
  }
  return false;
}

// The time-out of the open itself is the one time-out: loading a config whose login moves into
// the store (an Interactive Brokers run) waits once, and every later call fails at once.
TEST(StoppedSecretService, OneTimeOutForTheWholeRun) {
  char pattern[] = "/tmp/tellaro-stopped-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  // The daemon keeps its keyring and control socket in here, away from any other keyring.
  ASSERT_EQ(mkdir((dir / "run").c_str(), 0700), 0);
  setenv("HOME", dir.c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
  {
    test_support::PrivateBus bus(test_support::configured_path("TELLARO_SOURCE_DIR") +
                                 "/tests/stopped_secret_service/bus.conf");
    ASSERT_FALSE(bus.address().empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const DaemonGuard daemon{start_keyring_daemon()};
    ASSERT_GT(daemon.pid, 0) << "cannot start gnome-keyring-daemon";

    GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(connection, nullptr);
    g_dbus_connection_set_exit_on_close(connection, FALSE);
    const guint32 owner = secret_service_owner(connection);
    g_object_unref(connection);
    ASSERT_EQ(owner, static_cast<guint32>(daemon.pid)) << "the Secret Service is not our daemon";

    ASSERT_EQ(kill(daemon.pid, SIGSTOP), 0);
    ASSERT_TRUE(stopped(daemon.pid));

    const std::string config =
        "[broker]\nbroker_type = \"ibkr\"\nbase_url = \"\"\nusername = \"me\"\n"
        "password = \"pw\"\n";
    const fs::path path = dir / "config.toml";
    std::ofstream(path) << config;
    auto started = Clock::now();
    auto loaded = config::load_config(path.string());
    const auto load_took = Clock::now() - started;
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    EXPECT_EQ(read(path), config) << "nothing was stored, so the file keeps the login";
    // Within one time-out's room, which stays short of a second one.
    constexpr auto kRoom = std::chrono::milliseconds(700);
    EXPECT_LT(load_took, test_support::at_most(kReplyTimeout, kRoom)) << "more than one time-out";

    const std::string wanted =
        "Couldn't access platform secure storage: the Secret Service (org.freedesktop.secrets) "
        "did not answer in time";
    auto entry = keyring_entry("username");
    ASSERT_TRUE(entry.ok());
    started = Clock::now();
    auto read_back = load_secret(entry.value());
    auto stored = store_secret(entry.value(), "never kept");
    EXPECT_LT(Clock::now() - started, test_support::scaled(kRoom)) << "a later call waited again";
    ASSERT_FALSE(read_back.ok());
    EXPECT_EQ(read_back.error().kind(), CredentialErrorKind::StoreUnavailable);
    EXPECT_EQ(read_back.error().display(), wanted);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().display(), wanted);
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tellaro::credentials
