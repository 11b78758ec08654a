// The three short-locate requests: each one POST, a trail of "[sls]" lines, and the reply
// classified into success or an Http error. Their outcome arrives later on the push channel.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "debug.hpp"
#include "debug_format.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/url_query.hpp"
#include "json/parse.hpp"
#include "text/escape.hpp"

namespace tellaro::dxtrade {

namespace {

// The URL is complete with its escaped query, because the POST carries an empty body. The name
// goes into log lines and error texts, and run_locate_call compares it with "issue" to decide on
// two extra log lines.
struct LocateCall {
  const char* name;  // "issue", "accept", "decline"
  std::string url;
};

// "[sls] Cookie keys: [...] (len=N)": names only, never values. Caller holds the jar.
void log_cookie_keys(const CookieJar& jar) {
  // The logged len is the size of the whole header text, not the count of names.
  const std::string header = cookie_header(jar);
  std::vector<std::string> names;
  for (std::string_view name : cookie_names(header)) names.emplace_back(name);
  write_debug_line(
      fmt::format("[sls] Cookie keys: {} (len={})", debug_format::text_list(names), header.size()));
}

// Uses up the reply, so callers take its status and cookies first. A body that cannot be read
// becomes an empty string rather than an error of its own.
std::string read_body_or_empty(net::HttpReply&& reply) {
  auto text = std::move(reply).text();
  return text ? std::move(text).value() : std::string();
}

// The platform's refusal inside a success reply: "status" "FAILED" or "ERROR".
std::optional<std::string> rejection_reason(const nlohmann::json& reply) {
  // A reply that is not an object, or whose status is absent, not a string or some other word, is
  // no refusal. {"status":"FAILED"} without a string message gives "unknown error".
  if (!reply.is_object()) return std::nullopt;
  auto status = reply.find("status");
  if (status == reply.end() || !status->is_string()) return std::nullopt;
  const auto& text = status->get_ref<const std::string&>();
  if (text != "FAILED" && text != "ERROR") return std::nullopt;
  auto message = reply.find("message");
  if (message != reply.end() && message->is_string()) return message->get<std::string>();
  return "unknown error";
}

// "REJECTED: {}" from an error reply's non-empty "message", else its non-empty "error".
std::optional<std::string> short_locate_rejection(const std::string& body) {
  // A body that is not a JSON object gives none, and the caller falls back to its general failure
  // text. An empty message does not hide the error field: {"message":"","error":"no shares"} gives
  // "REJECTED: no shares". The text is the server's, so control characters are escaped.
  auto reply = json::parse_json(body);
  if (!reply || !reply->is_object()) return std::nullopt;
  for (const char* key : {"message", "error"}) {
    auto it = reply->find(key);
    if (it != reply->end() && it->is_string() && !it->get_ref<const std::string&>().empty()) {
      return "REJECTED: " + text::escape_controls(it->get_ref<const std::string&>());
    }
  }
  return std::nullopt;
}

// The body of a failed request; an error status's cookies are kept first.
std::string short_locate_error_body(net::HttpFailure&& failure, SharedCookieJar& jar,
                                    const SessionSecrets& secrets) {
  // Without a reply there are no cookies and no body to read. The empty string returned here holds
  // no rejection, so run_locate_call reports the failure's own text.
  if (!failure.reply) {
    write_debug_line("[sls] Non-HTTP error (connection/timeout): " +
                     text::escape_controls(failure.text()));
    return {};
  }
  {
    // The jar is locked only for the merge and is free again before the body is read.
    std::lock_guard lock(jar.mutex);
    merge_set_cookies(jar.jar, failure.reply->set_cookies());
  }
  // The status must be taken before the reply is moved into read_body_or_empty.
  const int status = failure.reply->status();
  std::string body = read_body_or_empty(std::move(*failure.reply));
  write_debug_line(
      fmt::format("[sls] HTTP {} response body: {}", status, secrets.shown_excerpt(body)));
  return body;
}

// Success means that the server answered with a success status and its body did not name a
// refusal. Every failure comes back as an Http error, with the server's own reason where one can
// be found.
Result<void> run_locate_call(const PlatformAgent& agent, const ApiContext& api,
                             const LocateCall& call) {
  const bool issue = std::string_view(call.name) == "issue";
  write_debug_line(fmt::format("[sls] POST {} ({})", call.url, call.name));
  {
    // The lock covers the log line alone, so it is not held during the POST and other users of the
    // jar do not wait for the network.
    std::lock_guard lock(api.cookie_jar->mutex);
    log_cookie_keys(api.cookie_jar->jar);
  }
  auto sent = agent.post(call.url, api_headers(api), net::HttpBody::empty());

  if (!sent) {
    net::HttpFailure failure = std::move(sent).error();
    // Copied before the failure is moved away, since both the log line and the fallback error
    // below need it.
    const std::string failure_text = failure.text();
    const std::string body =
        short_locate_error_body(std::move(failure), *api.cookie_jar, agent.secrets());
    write_debug_line(fmt::format("[sls] {} FAILED: {} body={}", call.name,
                                 text::escape_controls(failure_text),
                                 agent.secrets().shown_excerpt(body)));
    // The server's stated reason wins over the general text, which is used only when the body has
    // no non-empty message or error.
    if (auto rejection = short_locate_rejection(body)) return BrokerError::http(*rejection);
    return BrokerError::http(fmt::format("Short locate {} failed: {}", call.name, failure_text));
  }

  net::HttpReply reply = std::move(sent).value();
  // The cookies are copied out while the reply is still whole. They are merged before the body is
  // judged, so a refused request still updates the jar.
  const std::vector<std::string> set_cookies = reply.set_cookies();
  {
    std::lock_guard lock(api.cookie_jar->mutex);
    merge_set_cookies(api.cookie_jar->jar, set_cookies);
  }
  if (issue && !set_cookies.empty()) {
    write_debug_line(
        fmt::format("[sls] issue Set-Cookie received: {} cookies updated", set_cookies.size()));
  }
  const int status = reply.status();
  const std::string body = read_body_or_empty(std::move(reply));
  write_debug_line(fmt::format("[sls] {} response ({}): {}", call.name, status,
                               agent.secrets().shown_excerpt(body)));

  auto parsed = json::parse_json(body);
  // A success status with a body that is not JSON counts as success, since there is no refusal to
  // read in it.
  if (!parsed) return {};
  auto reason = rejection_reason(*parsed);
  if (!reason) return {};
  if (issue) write_debug_line("[sls] issue REJECTED by server: " + agent.secrets().shown(*reason));
  // The reason is server text, so it passes through the session's secrets filter before it enters
  // the error, as it does for the log.
  return BrokerError::http(
      fmt::format("Short locate {} rejected: {}", call.name, agent.secrets().shown(*reason)));
}

}  // namespace

// The symbol and account are escaped for the query; the quantity is an integer and needs no
// escaping. A success says only that the request was taken.
Result<void> DxTradeBroker::short_locate_issue(const std::string& symbol, std::int64_t quantity,
                                               const std::string& /*destination*/) {
  // The destination takes no part in the request.
  const std::string account = current_account();
  return run_locate_call(
      agent_, api_,
      {"issue", fmt::format("{}/api/shortlocate/issue?accountId={}&symbol={}"
                            "&quantity={}",
                            api_.base_url, query_value(account), query_value(symbol), quantity)});
}

// The id travels as shortLocateOrderId here, while decline sends it as locateId, so the two URLs
// cannot share one format.
Result<void> DxTradeBroker::short_locate_accept(const std::string& locate_id) {
  const std::string account = current_account();
  return run_locate_call(
      agent_, api_,
      {"accept", fmt::format("{}/api/shortlocate/accept?accountId={}&shortLocateOrderId={}",
                             api_.base_url, query_value(account), query_value(locate_id))});
}

Result<void> DxTradeBroker::short_locate_decline(const std::string& locate_id) {
  const std::string account = current_account();
  return run_locate_call(
      agent_, api_,
      {"decline", fmt::format("{}/api/shortlocate/decline?accountId={}&locateId={}", api_.base_url,
                              query_value(account), query_value(locate_id))});
}

}  // namespace tellaro::dxtrade
