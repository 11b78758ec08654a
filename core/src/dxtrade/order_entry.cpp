// place_order: the pre-check, which only informs, then the order itself.
#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "debug.hpp"
#include "dxtrade/dxtrade_broker.hpp"
#include "dxtrade/order_payload.hpp"
#include "dxtrade/request_id.hpp"
#include "json/parse.hpp"
#include "text/escape.hpp"

namespace tellaro::dxtrade {

namespace {

// A missing key, a null and a number written as a string all read as 0.0, so an odd reply still
// gives a printable line.
double number_or_zero(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_number() ? it->get<double>() : 0.0;
}

// Each type is tested before the value is used, because get<bool>() throws on any other type. A
// missing or non-boolean flag reads as false.
bool day_trader_flag(const nlohmann::json& object) {
  auto metrics = object.find("metrics");
  if (metrics == object.end() || !metrics->is_object()) return false;
  auto flag = metrics->find("potentialDayTrader");
  return flag != metrics->end() && flag->is_boolean() && flag->get<bool>();
}

// The buying-power summary of a pre-check reply, or its first 500 characters, masked.
std::string pre_check_line(const std::string& text, const SessionSecrets& secrets) {
  // Text that does not parse, is not an object or has no numeric resultingBP falls through to the
  // excerpt. A reply holding only resultingBP 1234.5 prints resultingBP=1234.50,
  // estimatedBPEffect=0.0000, PDT=false.
  auto reply = json::parse_json(text);
  if (reply && reply->is_object()) {
    auto bp = reply->find("resultingBP");
    if (bp != reply->end() && bp->is_number()) {
      return fmt::format("[order] pre-check: resultingBP={:.2f}, estimatedBPEffect={:.4f}, PDT={}",
                         bp->get<double>(), number_or_zero(*reply, "estimatedBPEffect"),
                         day_trader_flag(*reply));
    }
  }
  return "[order] pre-check response: " + secrets.shown_excerpt(text);
}

}  // namespace

// Builds the payload once, posts it to the pre-check, then posts the same text as the order. Only
// a refused ticket or a failure of the second request reaches the caller; on success the raw reply
// body is returned, unparsed.
Result<std::string> DxTradeBroker::place_order(const std::string& symbol, const std::string& side,
                                               const std::string& order_type, double quantity,
                                               std::optional<double> limit_price,
                                               std::optional<double> stop_price,
                                               const std::string& time_in_force,
                                               const std::optional<std::string>& position_effect,
                                               const std::optional<std::string>& instrument_id) {
  const std::string account = current_account();
  // Made once and written into the payload, so the pre-check and the order carry the same
  // requestId.
  const std::string request_id = order_request_id(api_.tracking_id);
  OrderTicket ticket{symbol,     side,          order_type,      quantity,     limit_price,
                     stop_price, time_in_force, position_effect, instrument_id};
  auto payload = order_payload(ticket, account, default_stock_route_, request_id);
  // A refused ticket returns here, before either request is sent.
  if (!payload) return std::move(payload).error();

  // One list for both requests: the order carries the pre-check's Cookie value.
  const HeaderList headers = api_headers(api_);

  std::string pre_check_url = api_.base_url + "/api/prospectiveMetrics/orders/single";
  write_stderr_line(fmt::format("[order] POST {} (pre-check)", pre_check_url));
  // The payload is passed without being moved, since the order below needs it again.
  auto checked = agent_.post(std::move(pre_check_url), headers, net::HttpBody::json(*payload));
  // A failed pre-check is logged and the order still goes out. The error text is escaped so that
  // control characters in it cannot disturb the log line.
  if (!checked) {
    write_stderr_line("[order] pre-check failed (continuing): " +
                      text::escape_controls(checked.error().text()));
  } else {
    // A reply whose text cannot be read counts as empty, which pre_check_line then shows as an
    // excerpt.
    auto text = std::move(checked).value().text();
    write_stderr_line(pre_check_line(text ? text.value() : std::string(), agent_.secrets()));
  }

  std::string order_url = api_.base_url + "/api/orders/single";
  write_stderr_line(fmt::format("[order] POST {} (order)", order_url));
  auto sent = agent_.post(std::move(order_url), headers, net::HttpBody::json(*payload));
  if (!sent) return net::http_status_error(std::move(sent).error());
  auto body = std::move(sent).value().text();
  // By now the order request has been answered, so this error does not show that the order was not
  // placed.
  if (!body) return BrokerError::io(std::move(body).error());
  return std::move(body).value();
}

}  // namespace tellaro::dxtrade
