// cancel_order and close_position: one request each, the reply body given back as text.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/request_id.hpp"
#include "dxtrade/url_query.hpp"
#include "json/writer.hpp"

namespace tellaro::dxtrade {

namespace {

// Keeps two failures apart: a request that failed goes through http_status_error, while a reply
// whose body could not be read becomes an Io error. On success the body is handed on unparsed, so
// the caller has to interpret it.
Result<std::string> reply_text(Result<net::HttpReply, net::HttpFailure> sent) {
  if (!sent) return net::http_status_error(std::move(sent).error());
  auto body = std::move(sent).value().text();
  if (!body) return BrokerError::io(std::move(body).error());
  return std::move(body).value();
}

// {"positionKey":{"accountId":..,"positionCode":..,"symbol":..},"requestId":..}; no accountId
// without an account.
std::string close_body(const std::optional<std::string>& account_id,
                       const std::string& position_code, const std::string& symbol,
                       const std::string& request_id) {
  nlohmann::json key = nlohmann::json::object();
  // With no account the member is left out altogether, not sent as null or as an empty text.
  if (account_id) key["accountId"] = *account_id;
  key["positionCode"] = position_code;
  key["symbol"] = symbol;
  nlohmann::json body = nlohmann::json::object();
  body["positionKey"] = std::move(key);
  body["requestId"] = request_id;
  return json::json_value_compact_text(body);
}

}  // namespace

Result<std::string> DxTradeBroker::cancel_order(const std::string& account_id,
                                                const std::string& order_chain_id) {
  // Both ids go through query_value before they enter the query, where a raw '&' or '#' would cut
  // the value short.
  std::string url = fmt::format("{}/api/orders/cancel?accountId={}&orderChainId={}", api_.base_url,
                                query_value(account_id), query_value(order_chain_id));
  return reply_text(agent_.del(std::move(url), api_headers(api_)));
}

Result<std::string> DxTradeBroker::close_position(const std::string& position_code,
                                                  const std::string& symbol) {
  // Read from the shared cell at call time, so a close after a successful switch_account names the
  // new account. cancel_order does not look at the cell: its caller names the account.
  const std::optional<std::string> account = read_account(*account_cell_);
  std::string body = close_body(account, position_code, symbol, close_request_id());
  return reply_text(agent_.post(api_.base_url + "/api/positions/close", api_headers(api_),
                                net::HttpBody::json(std::move(body))));
}

}  // namespace tellaro::dxtrade
