#pragma once

#include <memory>
#include <string>

#include "dxtrade/auth/session_secrets.hpp"
#include "net/http_agent.hpp"

namespace tellaro::dxtrade {

// The HTTP agent of a DXtrade session. Every reply's cookies join the session's secrets before
// anything of that reply is shown, and every failure comes back with the secrets masked wherever
// the peer's words are (the body, a URL a redirect led to, the details), so no caller can print
// one in the clear. A success reply is handed over exact: a line that quotes its body masks it
// through secrets().
class PlatformAgent {
 public:
  PlatformAgent(net::HttpAgent agent, std::shared_ptr<SessionSecrets> secrets);

  Result<net::HttpReply, net::HttpFailure> send(const net::HttpRequest& request) const;
  Result<net::HttpReply, net::HttpFailure> get(std::string url, net::HeaderList headers) const;
  Result<net::HttpReply, net::HttpFailure> post(std::string url, net::HeaderList headers,
                                                net::HttpBody body = net::HttpBody::none()) const;
  Result<net::HttpReply, net::HttpFailure> put(std::string url, net::HeaderList headers,
                                               net::HttpBody body = net::HttpBody::none()) const;
  Result<net::HttpReply, net::HttpFailure> del(std::string url, net::HeaderList headers) const;

  const SessionSecrets& secrets() const { return *secrets_; }
  // For what outlives this agent: the push reader thread masks with the same secrets.
  std::shared_ptr<const SessionSecrets> shared_secrets() const { return secrets_; }
  const net::HttpAgentOptions& options() const { return agent_.options(); }

 private:
  net::HttpFailure masked(net::HttpFailure failure) const;

  net::HttpAgent agent_;
  std::shared_ptr<SessionSecrets> secrets_;
};

}  // namespace tellaro::dxtrade
