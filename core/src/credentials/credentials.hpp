#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"

namespace tellaro::credentials {

// The one service every entry of this program lives under.
inline constexpr std::string_view SERVICE_NAME = "tellaro";

enum class CredentialErrorKind {
  StoreFailure,
  StoreUnavailable,
  StoreLocked,
  NotFound,
  UnreadableSecret,
  LimitExceeded
};

// The failure of one credential-store operation. Its texts never carry a secret.
class CredentialError {
 public:
  static CredentialError store_failure(std::string platform_error);
  static CredentialError store_unavailable(std::string platform_error);
  // The entry is there, behind a locked keyring; the text is the store's own.
  static CredentialError store_locked(std::string platform_error);
  static CredentialError not_found();
  static CredentialError unreadable_secret();
  static CredentialError limit_exceeded(std::string attribute, std::size_t limit);

  CredentialErrorKind kind() const { return kind_; }
  // The platform's own failure text (StoreFailure, StoreUnavailable, StoreLocked); else empty.
  const std::string& platform_error() const { return detail_; }
  // The attribute over its limit (LimitExceeded); else empty.
  const std::string& attribute() const { return detail_; }
  std::size_t limit() const { return limit_; }

  std::string display() const;

 private:
  CredentialError(CredentialErrorKind kind, std::string detail, std::size_t limit = 0)
      : kind_(kind), detail_(std::move(detail)), limit_(limit) {}

  CredentialErrorKind kind_;
  std::string detail_;
  std::size_t limit_;
};

// Names one (service, entry) pair in the default store. It caches nothing: each operation
// goes to the store.
struct CredentialEntry {
  std::string service;
  std::string name;

  // "<entry>.<service>", the item's label in the store.
  std::string target_name() const;
};

// The secret limit in bytes of UTF-16; the text's UTF-16 length counts twice against it.
inline constexpr std::size_t SECRET_LIMIT_BYTES = 2560;

// Opens the handle for SERVICE_NAME and the given entry name; the store is not touched.
Result<CredentialEntry, CredentialError> keyring_entry(std::string_view name);

// Stores the text under the entry, replacing the entry's earlier text.
Result<void, CredentialError> store_secret(const CredentialEntry& entry, std::string_view text);

// Reads the entry's text back.
Result<std::string, CredentialError> load_secret(const CredentialEntry& entry);

// The number of UTF-16 code units the UTF-8 text needs (two for a character past U+FFFF).
std::size_t utf16_length(std::string_view utf8);

}  // namespace tellaro::credentials
