#pragma once

#include <string>

#include "dxtrade/auth/platform_agent.hpp"
#include "error.hpp"
#include "json/failure.hpp"
#include "result.hpp"

namespace tellaro::dxtrade {

// A success reply whose body was gathered for the JSON reader, up to the text-body limit.
struct StreamedReply {
  net::HttpReply reply;  // headers and status; its own body is empty
  std::string body;
};

// Sends the request, gathering a success reply's body as it streams in.
Result<StreamedReply, net::HttpFailure> send_for_json(const PlatformAgent& agent,
                                                      net::HttpRequest request);

// The gathered body, or the Io error of a body that could not be read whole (a time-out keeps
// its own kind and text).
Result<std::string> streamed_body(StreamedReply&& streamed);

// A reply that is not the JSON expected: Io, invalid data, "Failed to read JSON: {}". The
// reader's message may quote the reply, so it is shown masked.
BrokerError json_read_error(const JsonError& error, const SessionSecrets& secrets);

}  // namespace tellaro::dxtrade
