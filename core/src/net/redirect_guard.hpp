#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>
#include <string_view>

namespace tellaro::net {

// "scheme://host:port" of an absolute URL: host lower-cased, the scheme's port written when the
// URL names none. None for a URL that cannot be read.
std::optional<std::string> url_origin(const std::string& url);

// What an error may show of a URL: "scheme://host[:port]", the port only when the URL names
// one; never user, path or query.
std::string shown_origin(const std::string& url);

// The URL a Location header sends a request made to `from` to; none when it cannot be read.
std::optional<std::string> resolve_location(const std::string& from, const std::string& location);

// Keeps the redirects of one transfer on the origin of its first URL, so that the body, the
// caller's Cookie header and the agent's cookies never go elsewhere, and https never steps down
// to http. A Location that leads away stops the transfer while its reply is read, before anything
// is sent there; the check before every request is the backstop for a Location read differently.
class RedirectGuard {
 public:
  RedirectGuard(CURL* easy, const std::string& first_url);
  RedirectGuard(const RedirectGuard&) = delete;
  RedirectGuard& operator=(const RedirectGuard&) = delete;

  // False when the Location of a redirect reply leads to another origin.
  bool allows_location(const std::string& location);

  // The shown origin of the refused target, once a redirect was refused.
  const std::optional<std::string>& refused() const { return refused_; }

 private:
  static int before_request(void* self, char*, char*, int, int);
  std::string current_url() const;

  CURL* easy_;
  std::optional<std::string> origin_;
  std::optional<std::string> refused_;
};

}  // namespace tellaro::net
