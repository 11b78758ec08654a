#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"

namespace tellaro::dxtrade {

// What no text of a DXtrade session may show: the password, whatever its length, and each
// cookie value a reply set that is long enough to be a credential (a shorter one, "en" or
// "false", is a setting, and masking it would garble the very refusal that explains a
// failure); a value set between double quotes counts without them. Values are never dropped,
// so a replaced session cookie stays masked. Safe to use from several threads at once.
class SessionSecrets {
 public:
  // No session id is shorter than this.
  static constexpr std::size_t kMinCookieSecret = 8;

  explicit SessionSecrets(std::string password);

  // Takes the credential-length values that these Set-Cookie headers set.
  void add_set_cookies(const std::vector<std::string>& set_cookie_values);

  // The text with every secret replaced by "***" (text::mask_secrets).
  std::string mask(std::string_view text) const;
  // As mask, then with control characters escaped: a peer's words as one line shows them.
  std::string shown(std::string_view text) const;
  // As shown, cut to the first 500 characters: a reply body as a diagnostic quotes it. The cut
  // comes after the masking, so no piece of a secret is left at it.
  std::string shown_excerpt(std::string_view text) const;
  // An error with its text masked; its kind and any other payload unchanged.
  BrokerError masked(const BrokerError& error) const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> secrets_;  // the password first
};

}  // namespace tellaro::dxtrade
