#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "net/header.hpp"
#include "result.hpp"

namespace tellaro::net {

// The most a reply body read as text may hold; one byte more fails the read.
inline constexpr std::size_t kMaxTextBody = 10'485'760;

// The final reply to a request: status, where it came from, headers and body.
class HttpReply {
 public:
  HttpReply(int status, std::string url, std::optional<std::string> redirected_from,
            HeaderList headers, std::string body, std::optional<IoError> body_error);

  int status() const { return status_; }
  // The URL that answered, after any redirects.
  const std::string& url() const { return url_; }
  // The URL first requested, when the request was redirected.
  const std::optional<std::string>& redirected_from() const { return redirected_from_; }
  const HeaderList& headers() const { return headers_; }
  std::vector<std::string> header_values(std::string_view name) const;
  std::vector<std::string> set_cookies() const { return header_values("Set-Cookie"); }

  // The body as text, or why it could not be read whole (too large, timed out, cut off).
  // A streamed body was handed to the request's sink and reads as the empty text here.
  Result<std::string, IoError> text() &&;

 private:
  int status_;
  std::string url_;
  std::optional<std::string> redirected_from_;
  HeaderList headers_;
  std::string body_;
  std::optional<IoError> body_error_;
};

}  // namespace tellaro::net
