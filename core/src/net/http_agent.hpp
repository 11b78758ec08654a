#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/header.hpp"
#include "net/http_failure.hpp"
#include "net/http_reply.hpp"
#include "result.hpp"

namespace tellaro::net {

enum class HttpMethod { Get, Post, Put, Delete };

// What follows a request's headers.
struct HttpBody {
  enum class Kind { None, Bytes, Json };
  Kind kind = Kind::None;
  std::string data;

  // No body at all: no Content-Length either.
  static HttpBody none() { return {}; }
  // A body of zero length: "Content-Length: 0".
  static HttpBody empty() { return {Kind::Bytes, {}}; }
  static HttpBody bytes(std::string data) { return {Kind::Bytes, std::move(data)}; }
  // JSON text; Content-Type "application/json" unless the request carries a Content-Type.
  static HttpBody json(std::string text) { return {Kind::Json, std::move(text)}; }
};

// Receives a success reply's body piece by piece instead of the reply keeping it; returning
// false stops the transfer (the reply's text then fails). The text-body limit holds here too.
using BodySink = std::function<bool(std::string_view)>;

struct HttpRequest {
  HttpMethod method = HttpMethod::Get;
  std::string url;
  HeaderList headers;  // sent in this order; an empty value is sent as an empty header
  HttpBody body;
  BodySink body_sink;
};

struct HttpAgentOptions {
  std::string user_agent;
  std::chrono::milliseconds timeout = std::chrono::seconds(30);  // whole request, body included
};

// A blocking HTTP/1.1 client. Copies share one cookie store: cookies that replies set are sent
// back to the same site in a Cookie header of the agent's own, beside any the caller sets.
// Safe to use from several threads at once. Follows at most 5 redirects, and only within the
// first URL's scheme, host and port (a Location elsewhere fails the request with RedirectRefused
// before anything is sent there); gzip replies decoded.
class HttpAgent {
 public:
  explicit HttpAgent(HttpAgentOptions options);

  // A reply with status 400 or more comes back as an HttpStatus failure holding the reply.
  Result<HttpReply, HttpFailure> send(const HttpRequest& request) const;

  Result<HttpReply, HttpFailure> get(std::string url, HeaderList headers = {}) const;
  Result<HttpReply, HttpFailure> post(std::string url, HeaderList headers,
                                      HttpBody body = HttpBody::none()) const;
  Result<HttpReply, HttpFailure> put(std::string url, HeaderList headers,
                                     HttpBody body = HttpBody::none()) const;
  Result<HttpReply, HttpFailure> del(std::string url, HeaderList headers = {}) const;

  const HttpAgentOptions& options() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tellaro::net
