// The real Secret Service of tests/with_keyring, with its keyring locked after the entries were
// stored. Its own process: nothing here unlocks the keyring again.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>

#include "credentials/credentials.hpp"

namespace tellaro::credentials {
namespace {

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value.
CredentialEntry locked_entry_for(const char* name) {
  auto entry = keyring_entry(name);
  EXPECT_TRUE(entry.ok());
  return entry.value();
}

void lock_default_collection() {
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
  ASSERT_NE(service, nullptr);
  SecretCollection* collection = secret_collection_for_alias_sync(
      service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, nullptr);
  g_object_unref(service);
  ASSERT_NE(collection, nullptr);
  // The list takes no reference of its own, so the list and the collection are released separately
  // below.
  GList* objects = g_list_append(nullptr, collection);
  // A null service makes libsecret use its default one, so the proxy released above is not needed.
  // The result is the number of objects locked.
  const gint locked = secret_service_lock_sync(nullptr, objects, nullptr, nullptr, nullptr);
  g_list_free(objects);
  g_object_unref(collection);
  ASSERT_EQ(locked, 1);
}

TEST(LockedKeyring, StoredEntriesReportTheLockAndMissingOnesStayNotFound) {
  if (!std::getenv("TELLARO_IN_KEYRING")) GTEST_FAIL() << "run through tests/with_keyring";
  // Both entries have to be stored before the lock, as a store after it is refused.
  ASSERT_TRUE(store_secret(locked_entry_for("username"), "trader").ok());
  ASSERT_TRUE(store_secret(locked_entry_for("password"), "kept").ok());
  lock_default_collection();

  for (const char* name : {"username", "password"}) {
    SCOPED_TRACE(name);
    auto loaded = load_secret(locked_entry_for(name));
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().kind(), CredentialErrorKind::StoreLocked);
    EXPECT_EQ(loaded.error().display(),
              "Platform secure storage is locked: Cannot get secret of a locked object");
  }
  // The lock does not hide whether an entry exists: a missing one is reported as not found, not as
  // locked.
  auto missing = load_secret(locked_entry_for("never-stored"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().kind(), CredentialErrorKind::NotFound);

  // Replacing an existing entry needs the keyring unlocked too.
  auto stored = store_secret(locked_entry_for("username"), "replaced");
  ASSERT_FALSE(stored.ok());
  EXPECT_EQ(stored.error().kind(), CredentialErrorKind::StoreLocked) << stored.error().display();
}

}  // namespace
}  // namespace tellaro::credentials
