// The store without a reachable Secret Service. GDBus keeps the first session bus it connects
// to for the whole process, so this file has its own process, and the case that connects to a
// bus comes last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "credentials/credentials.hpp"
#include "private_bus.hpp"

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
  test_support::PrivateBus bus(conf);
  ASSERT_FALSE(bus.address().empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

  expect_unavailable();
}

}  // namespace
}  // namespace tellaro::credentials
