// The store without a reachable Secret Service. GDBus keeps the first session bus it connects
// to for the whole process, so this file has its own process, and the case that connects to a
// bus comes last.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "credentials/credentials.hpp"

extern char** environ;

namespace tellaro::credentials {
namespace {

namespace fs = std::filesystem;

class StoreUnavailable : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tellaro-nobus-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // No bus socket where GDBus would look without an address.
    setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  static void expect_unavailable() {
    auto entry = keyring_entry("username");
    ASSERT_TRUE(entry.ok());
    auto stored = store_secret(entry.value(), "never kept");
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().kind(), CredentialErrorKind::StoreUnavailable);
    EXPECT_EQ(stored.error().display().rfind("Couldn't access platform secure storage: ", 0), 0u)
        << stored.error().display();
    auto loaded = load_secret(entry.value());
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), CredentialErrorKind::StoreUnavailable);
  }

  std::string dir_;
};

TEST_F(StoreUnavailable, WithoutSessionBus) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  expect_unavailable();
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + dir_ + "/no-such-socket").c_str(), 1);
  expect_unavailable();
}

// A bus of our own with no service files: nothing owns or can start the Secret Service.
TEST_F(StoreUnavailable, BusWithoutSecretService) {
  std::string conf = dir_ + "/bus.conf";
  std::ofstream(conf)
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
         "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
         "busconfig.dtd\">\n<busconfig><type>session</type><listen>unix:path="
      << dir_
      << "/bus</listen><auth>EXTERNAL</auth><policy context=\"default\">"
         "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
         "<allow own=\"*\"/></policy>"
         "</busconfig>\n";
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string config_arg = "--config-file=" + conf;
  char* argv[] = {const_cast<char*>("dbus-daemon"), config_arg.data(),
                  const_cast<char*>("--nofork"), const_cast<char*>("--print-address=1"), nullptr};
  pid_t daemon = 0;
  ASSERT_EQ(posix_spawnp(&daemon, "dbus-daemon", &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  struct Reaper {
    pid_t pid;
    ~Reaper() {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  } reaper{daemon};

  std::string address;  // printed once the bus listens
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') address += c;
  close(out[0]);
  ASSERT_FALSE(address.empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);

  expect_unavailable();
}

}  // namespace
}  // namespace tellaro::credentials
