// Runs against the real Secret Service of tests/with_keyring. Secrets are compared, never
// printed.
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <string>

#include "credentials/credentials.hpp"

namespace tellaro::credentials {
namespace {

CredentialEntry entry_for(const std::string& name) {
  auto entry = keyring_entry(name);
  EXPECT_TRUE(entry.ok());
  return entry.value();
}

// The table is made without destroy functions, so it borrows its strings: name must outlive it,
// and releasing the table frees none of them. The two attributes are the ones the store uses, so a
// search with them finds the store's own items.
GHashTable* attributes_for(const char* name) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("service"), const_cast<char*>("tellaro"));
  g_hash_table_insert(attributes, const_cast<char*>("username"), const_cast<char*>(name));
  return attributes;
}

// The items the store holds for the entry, seen through libsecret directly.
GList* items_for(const char* name) {
  GHashTable* attributes = attributes_for(name);
  // Without SECRET_SEARCH_ALL libsecret gives one match at most, which would hide a duplicate. The
  // caller owns the list and the items in it.
  GList* items = secret_service_search_sync(
      nullptr, nullptr, attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK), nullptr, nullptr);
  g_hash_table_unref(attributes);
  return items;
}

// Never the developer's own keyring: only inside the throwaway one of tests/with_keyring.
class CredentialStore : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps GoogleTest from running the test body, so nothing reaches a
  // keyring outside the wrapper.
  void SetUp() override {
    if (!std::getenv("TELLARO_IN_KEYRING")) GTEST_FAIL() << "run through tests/with_keyring";
  }
};

TEST_F(CredentialStore, EntryHandle) {
  CredentialEntry entry = entry_for("username");
  EXPECT_EQ(entry.service, "tellaro");
  EXPECT_EQ(entry.name, "username");
  // The target name is the entry's name, a dot and the service, in that order.
  EXPECT_EQ(entry.target_name(), "username.tellaro");
  // The byte 0xFF cannot occur in UTF-8, so the name is refused when the handle is made, before
  // any secret is involved.
  EXPECT_EQ(keyring_entry(std::string("bad\xff", 4)).error().kind(),
            CredentialErrorKind::StoreFailure);
}

TEST_F(CredentialStore, StoresAndLoadsTexts) {
  struct Case {
    const char* entry;
    std::string text;
  };
  // The limit is 2560 bytes of UTF-16, which is 1280 units, so 1280 plain letters just fit. The
  // text with an inner NUL is built with an explicit length, or it would end at the NUL.
  const Case cases[] = {
      {"plain", "hunter2"},
      {"empty", ""},
      {"blanks", "   "},
      {"beyond-bmp", "p\xF0\x9D\x84\x9E\xF0\x9F\x8E\x89-\xC3\xA9"},
      {"inner-nul", std::string("a\0b", 3)},
      {"exactly-at-limit", std::string(1280, 'x')},
      {"pairs-at-limit",
       [] {
         // Each character takes four UTF-8 bytes and two UTF-16 units, so 640 of them make exactly
         // 1280 units.
         std::string s;
         for (int i = 0; i < 640; ++i) s += "\xF0\x9F\x94\x91";
         return s;
       }()},
      // Many bytes, few UTF-16 units: the limit counts units, not bytes.
      {"bytes-over-units",
       [] {
         // Each character takes three UTF-8 bytes but one UTF-16 unit: 3000 bytes, yet only 1000
         // units.
         std::string s;
         for (int i = 0; i < 1000; ++i) s += "\xE2\x82\xAC";
         return s;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    CredentialEntry entry = entry_for(c.entry);
    auto stored = store_secret(entry, c.text);
    ASSERT_TRUE(stored.ok()) << stored.error().display();
    auto loaded = load_secret(entry);
    ASSERT_TRUE(loaded.ok()) << loaded.error().display();
    // EXPECT_EQ would print both texts on failure, so the comparison is made first and only its
    // result is checked.
    EXPECT_TRUE(loaded.value() == c.text) << "loaded text differs";
  }
}

TEST_F(CredentialStore, NeverStoredEntryIsNotFound) {
  auto loaded = load_secret(entry_for("never-stored"));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), CredentialErrorKind::NotFound);
  EXPECT_EQ(loaded.error().display(), "No matching entry found in secure storage");
}

TEST_F(CredentialStore, EntriesAreIndependent) {
  ASSERT_TRUE(store_secret(entry_for("indep-user"), "me").ok());
  // Storing one name must not make another name of the same service readable.
  EXPECT_EQ(load_secret(entry_for("indep-pass")).error().kind(), CredentialErrorKind::NotFound);
}

TEST_F(CredentialStore, StoringAgainReplacesTheOneItem) {
  CredentialEntry entry = entry_for("replaced");
  ASSERT_TRUE(store_secret(entry, "first").ok());
  ASSERT_TRUE(store_secret(entry, "second").ok());
  EXPECT_TRUE(load_secret(entry).value() == "second");

  GList* items = items_for("replaced");
  // A second store that added an item instead of replacing the first would give two here.
  ASSERT_EQ(g_list_length(items), 1u);
  // Borrowed from the list and valid until the list is freed at the end. The label and the
  // attribute table are the caller's own and are released separately.
  auto* item = static_cast<SecretItem*>(items->data);
  gchar* label = secret_item_get_label(item);
  EXPECT_STREQ(label, "replaced.tellaro");
  g_free(label);
  GHashTable* attributes = secret_item_get_attributes(item);
  // gnome-keyring now and then adds the generic schema name of its own accord (seen in about
  // one store of six); any other attribute beyond our two would be ours.
  const char* schema = static_cast<const char*>(g_hash_table_lookup(attributes, "xdg:schema"));
  if (schema) {
    EXPECT_STREQ(schema, "org.freedesktop.Secret.Generic");
  }
  EXPECT_EQ(g_hash_table_size(attributes), schema ? 3u : 2u);
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "service")), "tellaro");
  EXPECT_STREQ(static_cast<const char*>(g_hash_table_lookup(attributes, "username")), "replaced");
  g_hash_table_unref(attributes);
  g_list_free_full(items, g_object_unref);
}

TEST_F(CredentialStore, TextOverTheLimitIsRefusedAndLeavesTheEntry) {
  CredentialEntry entry = entry_for("limited");
  ASSERT_TRUE(store_secret(entry, "kept").ok());

  std::string pairs;  // 641 characters past U+FFFF: 1,282 UTF-16 units
  // One character more than the largest text that fits: 641 × 2 = 1282 units against 1280. The
  // plain text of 1281 letters is over by a single unit.
  for (int i = 0; i < 641; ++i) pairs += "\xF0\x9F\x94\x91";
  for (const std::string& text : {std::string(1281, 'x'), pairs}) {
    auto stored = store_secret(entry, text);
    ASSERT_FALSE(stored.ok());
    EXPECT_EQ(stored.error().kind(), CredentialErrorKind::LimitExceeded);
    EXPECT_EQ(stored.error().display(),
              "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 "
              "chars");
  }
  // The size is checked before the old item is touched, so a refused text leaves the earlier
  // secret readable.
  EXPECT_TRUE(load_secret(entry).value() == "kept");
}

TEST_F(CredentialStore, SecretThatIsNotUtf8IsUnreadable) {
  // Written by another tool under the same attributes.
  GHashTable* attributes = attributes_for("foreign");
  // The length is given because the value is raw bytes, and 0xFF makes them invalid as UTF-8.
  // Writing through libsecret goes past store_secret, which takes text.
  SecretValue* value = secret_value_new("\xff\xfe\x41", 3, "application/octet-stream");
  ASSERT_TRUE(secret_service_store_sync(nullptr, nullptr, attributes, SECRET_COLLECTION_DEFAULT,
                                        "foreign", value, nullptr, nullptr));
  // The store call takes ownership of neither the value nor the attributes, so both are released
  // here.
  secret_value_unref(value);
  g_hash_table_unref(attributes);

  auto loaded = load_secret(entry_for("foreign"));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().kind(), CredentialErrorKind::UnreadableSecret);
  EXPECT_EQ(loaded.error().display(), "Data is not UTF-8 encoded");
}

TEST_F(CredentialStore, ErrorDisplayTexts) {
  struct Case {
    CredentialError error;
    const char* display;
  };
  // The errors are built directly, so the wording is checked without having to provoke each
  // failure in the keyring.
  const Case cases[] = {
      {CredentialError::store_failure("Object does not exist"),
       "Platform secure storage failure: Object does not exist"},
      {CredentialError::store_unavailable("no D-Bus session bus"),
       "Couldn't access platform secure storage: no D-Bus session bus"},
      {CredentialError::limit_exceeded("password encoded as UTF-16", 2560),
       "Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

}  // namespace
}  // namespace tellaro::credentials
