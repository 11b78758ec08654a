/*
 * Gathers a reply's body in a string while it streams in, for a JSON reader to parse afterwards.
 * Callers run send_for_json, then streamed_body, and parse only what the latter returns;
 * json_read_error is for text that arrived whole but did not parse.
 */
#include "dxtrade/json_reply.hpp"

#include <memory>

namespace tellaro::dxtrade {

Result<StreamedReply, net::HttpFailure> send_for_json(const PlatformAgent& agent,
                                                      net::HttpRequest request) {
  // Shared with the sink, so the string lives as long as any copy of the callback.
  auto body = std::make_shared<std::string>();
  request.body_sink = [body](std::string_view chunk) {
    body->append(chunk);
    return true;
  };
  auto sent = agent.send(request);
  if (!sent) return std::move(sent).error();
  return StreamedReply{std::move(sent).value(), std::move(*body)};
}

Result<std::string> streamed_body(StreamedReply&& streamed) {
  // The reply's own text is empty unless reading the stream failed.
  auto failure = std::move(streamed.reply).text();
  // Checked before the body is given out, so a partly received text never reaches the parser.
  if (!failure) return BrokerError::io(std::move(failure).error());
  return std::move(streamed.body);
}

BrokerError json_read_error(const JsonError& error, const SessionSecrets& secrets) {
  return BrokerError::io(
      IoError{IoKind::InvalidData, "Failed to read JSON: " + secrets.shown(error.message)});
}

}  // namespace tellaro::dxtrade
