/*
 * Holds a session's secret texts and masks them in whatever is about to be shown. The password is
 * there from construction, and cookie values join as replies arrive. One mutex guards the list for
 * both adding and masking.
 */
#include "dxtrade/auth/session_secrets.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "dxtrade/auth/cookie_jar.hpp"
#include "text/escape.hpp"
#include "text/mask_secrets.hpp"

namespace tellaro::dxtrade {

SessionSecrets::SessionSecrets(std::string password) { secrets_.push_back(std::move(password)); }

void SessionSecrets::add_set_cookies(const std::vector<std::string>& set_cookie_values) {
  std::lock_guard lock(mutex_);
  for (const std::string& header : set_cookie_values) {
    auto pair = set_cookie_pair(header);
    if (!pair) continue;
    // A quoted value is masked without its quotes, so that the bare id is found too.
    const std::string_view value = unquoted_cookie_value(pair->second);
    if (value.size() < kMinCookieSecret) continue;
    // Servers may set the same cookie value again and again; skipping known ones lets the list
    // grow only with new values.
    if (std::find(secrets_.begin(), secrets_.end(), value) == secrets_.end()) {
      secrets_.emplace_back(value);
    }
  }
}

std::string SessionSecrets::mask(std::string_view text) const {
  // The lock is held through the masking because an add on another thread could reallocate the
  // vector. The mutex isn't recursive, so callers within the class must not hold it.
  std::lock_guard lock(mutex_);
  return text::mask_secrets(text, secrets_);
}

std::string SessionSecrets::shown(std::string_view text) const {
  return text::escape_controls(mask(text));
}

std::string SessionSecrets::shown_excerpt(std::string_view text) const {
  // The 500 limit applies before escaping, so the result can be longer.
  return text::escape_controls(fmt::format("{:.500}", mask(text)));
}

BrokerError SessionSecrets::masked(const BrokerError& error) const {
  switch (error.kind()) {
    case ErrorKind::Config:
      return BrokerError::config(mask(error.text()));
    case ErrorKind::Login:
      return BrokerError::login(mask(error.text()));
    case ErrorKind::Http:
      return BrokerError::http(mask(error.text()));
    case ErrorKind::WebSocket:
      return BrokerError::websocket(mask(error.text()));
    case ErrorKind::Json:
      return BrokerError::json(JsonError{mask(error.text())});
    case ErrorKind::Io:
      return BrokerError::io(IoError{error.io_error()->kind, mask(error.text())});
    case ErrorKind::LiveAccountGuard:
      return error;
  }
  // A kind without a case above is returned unchanged.
  return error;
}

}  // namespace tellaro::dxtrade
