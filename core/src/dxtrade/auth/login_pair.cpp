/*
 * Finds the user name and password for a login, taking them from the runtime configuration when it
 * has both and otherwise from a credential store. Store failures become Config errors worded for
 * the user. The overload without a store argument opens the system store and leaves the rest to
 * the other one.
 */
#include "dxtrade/auth/login_pair.hpp"

#include <fmt/format.h>

namespace tellaro::dxtrade {

namespace {

// The hint follows the store's own error text in the message. Kinds without a case of their own
// get the general keyring advice.
std::string_view credential_hint(credentials::CredentialErrorKind kind) {
  switch (kind) {
    case credentials::CredentialErrorKind::NotFound:
      return "No credentials saved. Open Settings and enter your broker username/password.";
    case credentials::CredentialErrorKind::StoreUnavailable:
      return "No credential store is available. Make sure a Secret Service provider (such as "
             "GNOME Keyring) is installed and running.";
    case credentials::CredentialErrorKind::StoreLocked:
      return "The keyring that holds your credentials is locked. Unlock it and try again.";
    default:
      return "Check that your OS keyring service is running.";
  }
}

// Opening an entry and loading its secret can each fail, and both failures come back as the same
// error type.
Result<std::string, credentials::CredentialError> read_entry(credentials::SecretStore& store,
                                                             std::string_view name) {
  auto entry = store.entry(name);
  if (!entry) return std::move(entry).error();
  return store.load(*entry);
}

}  // namespace

Result<LoginPair> load_login_pair(const config::BrokerConfig& broker,
                                  credentials::SecretStore& store) {
  // A single runtime value is ignored and both then come from the store, so a pair never mixes two
  // sources.
  if (broker.runtime_username && broker.runtime_password) {
    return LoginPair{*broker.runtime_username, *broker.runtime_password};
  }
  auto username = read_entry(store, "username");
  if (!username) {
    const auto& error = username.error();
    return BrokerError::config(fmt::format("Failed to load credentials: {} \u2014 {}",
                                           error.display(), credential_hint(error.kind())));
  }
  auto password = read_entry(store, "password");
  if (!password) {
    return BrokerError::config(
        fmt::format("Failed to load password from keyring: {}", password.error().display()));
  }
  return LoginPair{std::move(username).value(), std::move(password).value()};
}

Result<LoginPair> load_login_pair(const config::BrokerConfig& broker) {
  credentials::SystemSecretStore store;
  return load_login_pair(broker, store);
}

}  // namespace tellaro::dxtrade
