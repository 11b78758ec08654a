#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "net/http_reply.hpp"
#include "net/url.hpp"

namespace tellaro::net {

enum class HttpFailureKind {
  BadUrl,
  UnknownScheme,
  DnsFailed,
  InsecureRequest,
  ConnectionFailed,
  TooManyRedirects,
  RedirectRefused,
  BadStatus,
  BadHeader,
  NetworkError,
  InvalidProxyUrl,
  ProxyConnect,
  ProxyUnauthorized,
  HttpStatus,
};

// "Bad URL", "Dns Failed", "Network Error", ...
std::string_view http_failure_kind_text(HttpFailureKind kind);

// A request that failed: no reply came (kind, detail, cause), or the reply had a status of
// 400 or more (kind HttpStatus, reply set).
struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::NetworkError;
  std::string url;  // the request URL; the URL that answered for HttpStatus
  std::string detail;
  std::string cause;
  std::optional<HttpReply> reply;

  static HttpFailure status(HttpReply reply);

  // "{url}: status code {}" (+ " (redirected from {})"), else "{url}: {kind}: {detail}: {cause}"
  // with the empty parts left out; URLs as shown_url gives them.
  std::string text() const;
};

// An HTTP failure as the core's Http error: "HTTP {} from {}: {}" for an error status (an
// unreadable body gives the empty text, control characters escaped), else the failure's own
// text. Whoever calls it has masked what must not be shown.
BrokerError http_status_error(HttpFailure failure);

}  // namespace tellaro::net
