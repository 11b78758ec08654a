/*
 * Sends a session's HTTP requests and keeps its secrets out of the failures it returns. The verb
 * helpers only assemble a request, so all traffic passes through send. There a success has its
 * cookies registered as secrets and is returned unchanged, while a failure is rebuilt with masked
 * text. The secrets object is shared through a pointer, which is why const methods can still add
 * to it.
 */
#include "dxtrade/auth/platform_agent.hpp"

#include <optional>
#include <utility>

#include "net/url.hpp"

namespace tellaro::dxtrade {

PlatformAgent::PlatformAgent(net::HttpAgent agent, std::shared_ptr<SessionSecrets> secrets)
    : agent_(std::move(agent)), secrets_(std::move(secrets)) {}

Result<net::HttpReply, net::HttpFailure> PlatformAgent::send(
    const net::HttpRequest& request) const {
  auto sent = agent_.send(request);
  if (!sent) return masked(std::move(sent).error());
  // Registering comes before the reply is handed out, so a caller that quotes its body through
  // secrets() already gets these values masked.
  secrets_->add_set_cookies(sent->set_cookies());
  return sent;
}

Result<net::HttpReply, net::HttpFailure> PlatformAgent::get(std::string url,
                                                            net::HeaderList headers) const {
  return send(
      {net::HttpMethod::Get, std::move(url), std::move(headers), net::HttpBody::none(), {}});
}

Result<net::HttpReply, net::HttpFailure> PlatformAgent::post(std::string url,
                                                             net::HeaderList headers,
                                                             net::HttpBody body) const {
  return send({net::HttpMethod::Post, std::move(url), std::move(headers), std::move(body), {}});
}

Result<net::HttpReply, net::HttpFailure> PlatformAgent::put(std::string url,
                                                            net::HeaderList headers,
                                                            net::HttpBody body) const {
  return send({net::HttpMethod::Put, std::move(url), std::move(headers), std::move(body), {}});
}

Result<net::HttpReply, net::HttpFailure> PlatformAgent::del(std::string url,
                                                            net::HeaderList headers) const {
  return send(
      {net::HttpMethod::Delete, std::move(url), std::move(headers), net::HttpBody::none(), {}});
}

net::HttpFailure PlatformAgent::masked(net::HttpFailure failure) const {
  if (failure.reply) {
    // What the failing reply itself set counts before its own words are shown.
    secrets_->add_set_cookies(failure.reply->set_cookies());
    net::HttpReply& reply = *failure.reply;
    std::string url = reply.url();
    // The request's own origin stays as it is; whatever a redirect brought is the server's.
    if (reply.redirected_from()) {
      // Only what follows the authority is masked, so the host a redirect led to stays readable.
      const std::size_t path = net::after_authority(url);
      url = url.substr(0, path) + secrets_->mask(std::string_view(url).substr(path));
    }
    // Status, redirect origin and headers are taken out first because text() consumes the reply.
    const int status = reply.status();
    auto redirected_from = reply.redirected_from();
    net::HeaderList headers = reply.headers();
    auto body = std::move(reply).text();
    std::optional<IoError> body_error;
    std::string text;
    if (body) {
      text = secrets_->mask(body.value());
    } else {
      // An unreadable body leaves the text empty; the error keeps its kind and only its message is
      // masked.
      body_error = IoError{body.error().kind, secrets_->mask(body.error().message)};
    }
    failure.url = url;
    // emplace destroys the old reply before it constructs the new one, so the arguments must be
    // locals and not references into the old reply. failure.url is set beforehand because url is
    // moved from here.
    failure.reply.emplace(status, std::move(url), std::move(redirected_from), std::move(headers),
                          std::move(text), std::move(body_error));
  }
  // Failures that came without a reply skip the block above, but their detail and cause are masked
  // all the same.
  failure.detail = secrets_->mask(failure.detail);
  failure.cause = secrets_->mask(failure.cause);
  return failure;
}

}  // namespace tellaro::dxtrade
