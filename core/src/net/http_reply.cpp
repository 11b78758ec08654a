/*
 * Holds a finished reply and hands over its body as the whole text or as the error that cut the
 * reading short.
 */
#include "net/http_reply.hpp"

namespace tellaro::net {

HttpReply::HttpReply(int status, std::string url, std::optional<std::string> redirected_from,
                     HeaderList headers, std::string body, std::optional<IoError> body_error)
    : status_(status),
      url_(std::move(url)),
      redirected_from_(std::move(redirected_from)),
      headers_(std::move(headers)),
      body_(std::move(body)),
      body_error_(std::move(body_error)) {}

std::vector<std::string> HttpReply::header_values(std::string_view name) const {
  // The net:: prefix picks the free function; the bare name would find this member.
  return net::header_values(headers_, name);
}

Result<std::string, IoError> HttpReply::text() && {
  // The error wins over bytes already in body_, so a partial body never passes for a whole one.
  if (body_error_) return std::move(*body_error_);
  return std::move(body_);
}

}  // namespace tellaro::net
