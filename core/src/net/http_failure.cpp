/*
 * Puts failed HTTP requests into words and turns them into the core's Http error. A failure that
 * holds a reply is built by status() and worded from that reply; one without a reply is worded
 * from its kind, detail and cause. http_status_error takes its failure by value because reading
 * the reply's body uses the reply up, and it falls back on text() when there is no reply to read.
 */
#include "net/http_failure.hpp"

#include <fmt/format.h>

#include "text/escape.hpp"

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
  // Reached only by a value outside the enumerators, since each case returns.
  return "Network Error";
}

HttpFailure HttpFailure::status(HttpReply reply) {
  HttpFailure failure;
  failure.kind = HttpFailureKind::HttpStatus;
  // Copied before the next line moves the reply away.
  failure.url = reply.url();
  failure.reply = std::move(reply);
  return failure;
}

std::string HttpFailure::text() const {
  // kind and reply are set independently, so an HttpStatus failure without a reply takes the
  // general wording below.
  if (kind == HttpFailureKind::HttpStatus && reply) {
    std::string text = fmt::format("{}: status code {}", shown_url(reply->url()), reply->status());
    if (reply->redirected_from())
      text += fmt::format(" (redirected from {})", shown_url(*reply->redirected_from()));
    return text;
  }
  // With an empty url and cause, DnsFailed and detail "x" give "Dns Failed: x".
  std::string text;
  if (!url.empty()) text = shown_url(url) + ": ";
  text += http_failure_kind_text(kind);
  if (!detail.empty()) text += ": " + detail;
  if (!cause.empty()) text += ": " + cause;
  return text;
}

BrokerError http_status_error(HttpFailure failure) {
  if (failure.kind != HttpFailureKind::HttpStatus || !failure.reply) {
    return BrokerError::http(failure.text());
  }
  // Status and URL are taken first, because text() below moves out of the reply.
  const int status = failure.reply->status();
  const std::string url = shown_url(failure.reply->url());
  auto body = std::move(*failure.reply).text();
  return BrokerError::http(fmt::format("HTTP {} from {}: {}", status, url,
                                       text::escape_controls(body.ok() ? body.value() : "")));
}

}  // namespace tellaro::net
