/*
 * Checks names, sizes and encoding around the Secret Service calls. Names are checked when an
 * entry is made, a secret's size before it is written, and its encoding after it is read.
 */
#include "credentials/credentials.hpp"

#include "credentials/secret_service.hpp"
#include "text/utf8.hpp"

namespace tellaro::credentials {

std::string CredentialEntry::target_name() const { return name + "." + service; }

std::size_t utf16_length(std::string_view utf8) {
  std::size_t units = 0;
  for (char ch : utf8) {
    auto c = static_cast<unsigned char>(ch);
    // Continuation bytes (10xxxxxx) add nothing. "a" counts 1, the three bytes of "€" count 1, and
    // a four-byte emoji counts 2.
    if ((c & 0xC0) != 0x80) ++units;  // each lead byte starts one character
    if (c >= 0xF0) ++units;           // past U+FFFF: a surrogate pair
  }
  return units;
}

Result<CredentialEntry, CredentialError> keyring_entry(std::string_view name) {
  if (name.find('\0') != std::string_view::npos || !text::is_valid_utf8(name)) {
    return CredentialError::store_failure("invalid entry name");
  }
  return CredentialEntry{std::string(SERVICE_NAME), std::string(name)};
}

Result<void, CredentialError> store_secret(const CredentialEntry& entry, std::string_view text) {
  // Each unit takes two bytes: 1280 units make exactly 2560 and pass, 1281 are refused.
  if (2 * utf16_length(text) > SECRET_LIMIT_BYTES) {
    return CredentialError::limit_exceeded("password encoded as UTF-16", SECRET_LIMIT_BYTES);
  }
  return secret_service::write_item(entry, text);
}

Result<std::string, CredentialError> load_secret(const CredentialEntry& entry) {
  auto item = secret_service::read_item(entry);
  if (!item) return std::move(item).error();
  // The read succeeded but no item matched, which is distinct from the failure above.
  if (!item.value()) return CredentialError::not_found();
  if (!text::is_valid_utf8(*item.value())) return CredentialError::unreadable_secret();
  return std::move(*item.value());
}

}  // namespace tellaro::credentials
