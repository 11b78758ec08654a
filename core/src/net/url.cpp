#include "net/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace tellaro::net {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_scheme_char(char c) {
  return is_letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// Where the authority starts. Like libcurl, a scheme counts only when a slash follows its
// colon: "user:pw@host" is a user and password, not the scheme "user".
std::size_t authority_start(std::string_view url) {
  if (url.empty() || !is_letter(url[0])) return 0;
  std::size_t colon = 1;
  while (colon < url.size() && is_scheme_char(url[colon])) ++colon;
  if (colon + 1 >= url.size() || url[colon] != ':' || url[colon + 1] != '/') return 0;
  std::size_t start = colon + 1;
  while (start < url.size() && (url[start] == '/' || url[start] == '\\')) ++start;
  return start;
}

}  // namespace

Result<UrlParts, std::string> read_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (!handle) return std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  // The flags a transfer's own parse of CURLOPT_URL uses.
  const CURLUcode set = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(),
                                     CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME);
  if (set != CURLUE_OK) return std::string(curl_url_strerror(set));
  UrlParts parts;
  auto part = [&](CURLUPart which, std::string* into) {
    char* text = nullptr;
    const CURLUcode got = curl_url_get(handle.get(), which, &text, 0);
    if (got == CURLUE_OK && into != nullptr) *into = text;
    curl_free(text);
    return got == CURLUE_OK;
  };
  part(CURLUPART_SCHEME, &parts.scheme);
  part(CURLUPART_HOST, &parts.host);
  parts.has_user_info = part(CURLUPART_USER, nullptr) || part(CURLUPART_PASSWORD, nullptr) ||
                        part(CURLUPART_OPTIONS, nullptr);
  return parts;
}

std::string_view url_authority(std::string_view url) {
  const std::size_t start = authority_start(url);
  return url.substr(start, after_authority(url) - start);
}

std::size_t after_authority(std::string_view url) {
  const auto end = url.find_first_of("/?#", authority_start(url));
  return end == std::string_view::npos ? url.size() : end;
}

std::string shown_url(std::string_view url) {
  // Any '@' reads to a person as user information, even one libcurl takes for the path's,
  // query's or fragment's ("https://trader:2024/Summer@host" is port 2024, path "/Summer@host").
  // A password may hold '@', '/', '?' or '#': the last '@' is the one cut that hides all of it.
  const auto at = url.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, authority_start(url))) + "***" + std::string(url.substr(at));
}

}  // namespace tellaro::net
