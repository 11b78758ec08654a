/*
 * Builds credential errors and turns them into messages. Each factory fixes the kind and fills
 * only what that kind needs. One string, detail_, holds either the platform's text or the name of
 * an attribute, so its meaning depends on kind_, and display() picks the wording by that kind.
 */
#include <fmt/format.h>

#include "credentials/credentials.hpp"

namespace tellaro::credentials {

CredentialError CredentialError::store_failure(std::string platform_error) {
  return {CredentialErrorKind::StoreFailure, std::move(platform_error)};
}

CredentialError CredentialError::store_unavailable(std::string platform_error) {
  return {CredentialErrorKind::StoreUnavailable, std::move(platform_error)};
}

CredentialError CredentialError::store_locked(std::string platform_error) {
  return {CredentialErrorKind::StoreLocked, std::move(platform_error)};
}

CredentialError CredentialError::not_found() { return {CredentialErrorKind::NotFound, {}}; }

CredentialError CredentialError::unreadable_secret() {
  return {CredentialErrorKind::UnreadableSecret, {}};
}

// The only factory that passes a limit; for the other kinds it stays 0.
CredentialError CredentialError::limit_exceeded(std::string attribute, std::size_t limit) {
  return {CredentialErrorKind::LimitExceeded, std::move(attribute), limit};
}

// The kinds built without a detail have fixed sentences, and the rest put detail_ into theirs.
std::string CredentialError::display() const {
  switch (kind_) {
    case CredentialErrorKind::StoreFailure:
      return "Platform secure storage failure: " + detail_;
    case CredentialErrorKind::StoreUnavailable:
      return "Couldn't access platform secure storage: " + detail_;
    case CredentialErrorKind::StoreLocked:
      return "Platform secure storage is locked: " + detail_;
    case CredentialErrorKind::NotFound:
      return "No matching entry found in secure storage";
    case CredentialErrorKind::UnreadableSecret:
      return "Data is not UTF-8 encoded";
    case CredentialErrorKind::LimitExceeded:
      return fmt::format("Attribute '{}' is longer than platform limit of {} chars", detail_,
                         limit_);
  }
  // Reached only if kind_ holds none of the listed values.
  return {};
}

}  // namespace tellaro::credentials
