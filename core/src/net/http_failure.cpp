#include "net/http_failure.hpp"

#include <fmt/format.h>

#include "text/escape.hpp"
#include "text/mask_secrets.hpp"

namespace tellaro::net {

std::string_view http_failure_kind_text(HttpFailureKind kind) {
  switch (kind) {
    case HttpFailureKind::BadUrl:
      return "Bad URL";
    case HttpFailureKind::UnknownScheme:
      return "Unknown Scheme";
    case HttpFailureKind::DnsFailed:
      return "Dns Failed";
    case HttpFailureKind::InsecureRequest:
      return "Insecure request attempted with https_only set";
    case HttpFailureKind::ConnectionFailed:
      return "Connection Failed";
    case HttpFailureKind::TooManyRedirects:
      return "Too Many Redirects";
    case HttpFailureKind::RedirectRefused:
      return "Redirect Refused";
    case HttpFailureKind::BadStatus:
      return "Bad Status";
    case HttpFailureKind::BadHeader:
      return "Bad Header";
    case HttpFailureKind::NetworkError:
      return "Network Error";
    case HttpFailureKind::InvalidProxyUrl:
      return "Malformed proxy";
    case HttpFailureKind::ProxyConnect:
      return "Proxy failed to connect";
    case HttpFailureKind::ProxyUnauthorized:
      return "Provided proxy credentials are incorrect";
    case HttpFailureKind::HttpStatus:
      return "HTTP status error";
  }
  return "Network Error";
}

HttpFailure HttpFailure::status(HttpReply reply) {
  HttpFailure failure;
  failure.kind = HttpFailureKind::HttpStatus;
  failure.url = reply.url();
  failure.reply = std::move(reply);
  return failure;
}

std::string HttpFailure::text() const {
  if (kind == HttpFailureKind::HttpStatus && reply) {
    std::string text = fmt::format("{}: status code {}", reply->url(), reply->status());
    if (reply->redirected_from())
      text += fmt::format(" (redirected from {})", *reply->redirected_from());
    return text;
  }
  std::string text;
  if (!url.empty()) text = url + ": ";
  text += http_failure_kind_text(kind);
  if (!detail.empty()) text += ": " + detail;
  if (!cause.empty()) text += ": " + cause;
  return text;
}

namespace {

// The URL with what follows its origin masked: the origin is the request's own.
std::string masked_url(const std::string& url, const std::vector<std::string>& secrets) {
  const auto authority = url.find("://");
  const auto path = authority == std::string::npos ? 0 : url.find_first_of("/?#", authority + 3);
  if (path == std::string::npos) return url;
  return url.substr(0, path) + text::mask_secrets(std::string_view(url).substr(path), secrets);
}

}  // namespace

BrokerError http_status_error(HttpFailure failure, const std::vector<std::string>& secrets) {
  if (failure.kind != HttpFailureKind::HttpStatus || !failure.reply) {
    failure.detail = text::mask_secrets(failure.detail, secrets);
    failure.cause = text::mask_secrets(failure.cause, secrets);
    return BrokerError::http(failure.text());
  }
  int status = failure.reply->status();
  std::string url = failure.reply->redirected_from() ? masked_url(failure.reply->url(), secrets)
                                                     : failure.reply->url();
  auto body = std::move(*failure.reply).text();
  return BrokerError::http(fmt::format(
      "HTTP {} from {}: {}", status, url,
      text::escape_controls(text::mask_secrets(body.ok() ? body.value() : "", secrets))));
}

}  // namespace tellaro::net
