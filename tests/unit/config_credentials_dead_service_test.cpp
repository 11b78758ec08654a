// A session bus whose Secret Service can be activated but never takes its name
// (tests/dead_secret_service). Its own process: GDBus keeps the first session bus it connects
// to, and the store remembers a service that did not answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "configured_path.hpp"
#include "credentials/credentials.hpp"
#include "private_bus.hpp"

namespace tellaro::credentials {
namespace {

namespace fs = std::filesystem;

int lines_in(const fs::path& file) {
  std::ifstream in(file);
  int count = 0;
  for (std::string line; std::getline(in, line);) ++count;
  return count;
}

// Each activation costs D-Bus's start time-out; the first must end the wait for every later
// entry, whichever operation it is.
TEST(DeadSecretService, OneActivationForAllEntriesAndOperations) {
  char pattern[] = "/tmp/tellaro-deadbus-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const fs::path log = dir / "activations";
  // The bus hands its environment to the services it starts.
  setenv("TELLARO_ACTIVATION_LOG", log.c_str(), 1);
  {
    test_support::PrivateBus bus(test_support::configured_path("TELLARO_SOURCE_DIR") +
                                 "/tests/dead_secret_service/bus.conf");
    ASSERT_FALSE(bus.address().empty());
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);

    const std::string wanted =
        "Couldn't access platform secure storage: the Secret Service (org.freedesktop.secrets) "
        "did not answer in time";
    for (const char* name : {"username", "password"}) {
      SCOPED_TRACE(name);
      auto entry = keyring_entry(name);
      ASSERT_TRUE(entry.ok());
      auto stored = store_secret(entry.value(), "never kept");
      ASSERT_FALSE(stored.ok());
      EXPECT_EQ(stored.error().kind(), CredentialErrorKind::StoreUnavailable);
      EXPECT_EQ(stored.error().display(), wanted);
      auto loaded = load_secret(entry.value());
      ASSERT_FALSE(loaded.ok());
      EXPECT_EQ(loaded.error().kind(), CredentialErrorKind::StoreUnavailable);
      EXPECT_EQ(loaded.error().display(), wanted);
    }
  }
  EXPECT_EQ(lines_in(log), 1) << "the Secret Service was started more than once";
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tellaro::credentials
