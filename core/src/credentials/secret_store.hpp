#pragma once

#include <string>
#include <string_view>

#include "credentials/credentials.hpp"

namespace tellaro::credentials {

// The three credential operations behind one interface, so the configuration loader can be
// tested with a store that fails on demand.
class SecretStore {
 public:
  virtual ~SecretStore() = default;
  virtual Result<CredentialEntry, CredentialError> entry(std::string_view name) = 0;
  virtual Result<void, CredentialError> store(const CredentialEntry& entry,
                                              std::string_view text) = 0;
  virtual Result<std::string, CredentialError> load(const CredentialEntry& entry) = 0;
};

// The operating system's store: keyring_entry, store_secret and load_secret.
class SystemSecretStore final : public SecretStore {
 public:
  Result<CredentialEntry, CredentialError> entry(std::string_view name) override {
    return keyring_entry(name);
  }
  Result<void, CredentialError> store(const CredentialEntry& entry,
                                      std::string_view text) override {
    return store_secret(entry, text);
  }
  Result<std::string, CredentialError> load(const CredentialEntry& entry) override {
    return load_secret(entry);
  }
};

}  // namespace tellaro::credentials
