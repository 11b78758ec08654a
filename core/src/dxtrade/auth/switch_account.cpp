/*
 * Asks the platform to switch the session to another account and keeps the jar in step with the
 * reply. A reply with an error status is written to stderr, then absorbed or reported as the
 * caller chose. Getting no reply is an error under either choice.
 */
#include "dxtrade/auth/switch_account.hpp"

#include <fmt/format.h>

#include "debug.hpp"
#include "dxtrade/auth/headers.hpp"
#include "dxtrade/url_query.hpp"
#include "text/escape.hpp"

namespace tellaro::dxtrade {

Result<void> switch_account(const PlatformAgent& agent, const std::string& base_url,
                            const std::string& csrf_token, const std::string& account_id,
                            CookieJar& jar, SwitchErrorStatus on_error_status) {
  std::string url =
      fmt::format("{}/api/accounts/switch?accountId={}", base_url, query_value(account_id));
  // The null tracking id leaves out that one header, while the csrf token is sent.
  auto sent = agent.post(std::move(url),
                         api_header_list(base_url, &csrf_token, nullptr, cookie_header(jar)));
  if (sent) {
    merge_set_cookies(jar, sent->set_cookies());
    return {};
  }
  net::HttpFailure failure = std::move(sent).error();
  if (!failure.reply) return net::http_status_error(std::move(failure));

  net::HttpReply& reply = *failure.reply;
  merge_set_cookies(jar, reply.set_cookies());
  const int status = reply.status();
  std::string answered = reply.url();
  auto text = std::move(reply).text();
  // A body that can't be read counts as empty, so the status is still logged and, if asked for,
  // reported.
  std::string body = text ? std::move(text).value() : std::string();
  write_stderr_line(text::escape_controls(
      fmt::format("[auth] switch_account got {} for account {}: {}", status, account_id, body)));
  if (on_error_status == SwitchErrorStatus::Absorb) return {};
  return BrokerError::http(
      fmt::format("HTTP {} from {}: {}", status, answered, text::escape_controls(body)));
}

}  // namespace tellaro::dxtrade
