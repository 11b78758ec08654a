#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "credentials/credentials.hpp"

// The Secret Service (D-Bus, through libsecret) behind the credential operations.
namespace tellaro::credentials::secret_service {

// One item in the default collection with the attributes service and username and the label
// "<entry>.<service>"; an item with the same attributes is replaced.
Result<void, CredentialError> write_item(const CredentialEntry& entry, std::string_view secret);

// The secret bytes of the entry's item, or none when no item matches.
Result<std::optional<std::string>, CredentialError> read_item(const CredentialEntry& entry);

}  // namespace tellaro::credentials::secret_service
