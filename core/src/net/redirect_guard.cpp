/*
 * Reads URL origins (scheme, host and port) with curl's own parser and stops a transfer that would
 * leave the origin it began on. The guard stores the first URL's origin, then compares targets in
 * allows_location and again in before_request, which curl calls ahead of each request. Either one
 * records the refused origin for refused() to report. If the first URL's origin cannot be read,
 * before_request aborts the request.
 */
#include "net/redirect_guard.hpp"

#include <memory>

namespace tellaro::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

Url parse(const std::string& url) {
  Url u(curl_url());
  // As curl reads a request's URL: "host/path" is taken as http.
  constexpr unsigned kFlags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), kFlags) != CURLUE_OK) return nullptr;
  return u;
}

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(u, which, &text, flags) != CURLUE_OK) return std::nullopt;
  // Copied so that curl's own buffer can be released here and callers own a plain string.
  std::string out = text;
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

}  // namespace

std::optional<std::string> url_origin(const std::string& url) {
  Url u = parse(url);
  if (!u) return std::nullopt;
  auto scheme = part(u.get(), CURLUPART_SCHEME);
  auto host = part(u.get(), CURLUPART_HOST);
  auto port = part(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return lower(*scheme) + "://" + lower(*host) + ":" + *port;
}

std::string shown_origin(const std::string& url) {
  Url u = parse(url);
  if (!u) return "an unreadable URL";
  std::string shown = part(u.get(), CURLUPART_SCHEME).value_or("") + "://" +
                      part(u.get(), CURLUPART_HOST).value_or("");
  if (auto port = part(u.get(), CURLUPART_PORT)) shown += ":" + *port;
  return shown;
}

std::optional<std::string> resolve_location(const std::string& from, const std::string& location) {
  Url u = parse(from);
  // The flags curl itself reads a Location with.
  if (!u || curl_url_set(u.get(), CURLUPART_URL, location.c_str(),
                         CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  return part(u.get(), CURLUPART_URL);
}

RedirectGuard::RedirectGuard(CURL* easy, const std::string& first_url)
    : easy_(easy), origin_(url_origin(first_url)) {
  curl_easy_setopt(easy_, CURLOPT_PREREQFUNCTION, &RedirectGuard::before_request);
  // curl keeps this pointer, so the guard must stay alive and in place while the handle runs
  // transfers.
  curl_easy_setopt(easy_, CURLOPT_PREREQDATA, this);
}

std::string RedirectGuard::current_url() const {
  char* url = nullptr;
  curl_easy_getinfo(easy_, CURLINFO_EFFECTIVE_URL, &url);
  return url != nullptr ? url : "";
}

bool RedirectGuard::allows_location(const std::string& location) {
  auto target = resolve_location(current_url(), location);
  // One curl cannot read either fails the transfer there, or meets the check before sending.
  if (!target) return true;
  // origin_ is tested first because two empty optionals compare equal, which would let an
  // unreadable target match an unreadable first URL.
  if (origin_ && url_origin(*target) == origin_) return true;
  refused_ = shown_origin(*target);
  return false;
}

int RedirectGuard::before_request(void* self, char*, char*, int, int) {
  auto& guard = *static_cast<RedirectGuard*>(self);
  const std::string url = guard.current_url();
  if (guard.origin_ && url_origin(url) == guard.origin_) return CURL_PREREQFUNC_OK;
  guard.refused_ = shown_origin(url);
  return CURL_PREREQFUNC_ABORT;
}

}  // namespace tellaro::net
