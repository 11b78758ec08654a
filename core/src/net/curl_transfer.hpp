#pragma once

#include <curl/curl.h>

#include "net/http_agent.hpp"

namespace tellaro::net {

// Runs one request on a fresh easy handle that uses the agent's cookie share.
Result<HttpReply, HttpFailure> perform_transfer(const HttpRequest& request,
                                                const HttpAgentOptions& options, CURLSH* share);

}  // namespace tellaro::net
