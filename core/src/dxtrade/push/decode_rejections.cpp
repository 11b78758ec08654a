// MESSAGE: the trade-log notifications of rejected orders; everything else is passed over.

#include <string>

#include "debug.hpp"
#include "dxtrade/push/decode.hpp"
#include "dxtrade/push/decode_arms.hpp"
#include "dxtrade/push/field_readers.hpp"
#include "text/escape.hpp"

namespace tellaro::dxtrade::arms {

namespace {

bool string_equals(const nlohmann::json& value, const char* key, std::string_view expected) {
  const std::string* found = string_member(value, key);
  return found && *found == expected;
}

std::string text_or_empty(const std::string* text) { return text ? *text : std::string(); }

}  // namespace

// Looks keys up in the body without taking it over; nothing here fails. The lines are written
// by report_rejections, once the envelope that carried the body is known to be kept.
PushMessage message(Input& in) {
  const nlohmann::json& body = in.body();
  if (!body.is_array()) return in.unknown();
  std::vector<OrderRejection> rejections;
  for (const nlohmann::json& notification : body) {
    if (!string_equals(notification, "messageCategory", "TRADE_LOG")) continue;
    if (!notification.contains("parametersTO")) continue;
    const nlohmann::json& params = notification["parametersTO"];
    if (!string_equals(params, "orderStatus", "REJECTED")) continue;
    std::string reason = text_or_empty(string_member(params, "rejectReason"));
    if (reason.empty()) continue;
    std::string symbol = text_or_empty(string_member(params, "symbol"));
    const std::string* code = string_member(params, "orderKey");
    if (code == nullptr) code = string_member(params, "orderCode");
    rejections.push_back({text_or_empty(code), std::move(symbol), std::move(reason)});
  }
  if (rejections.empty()) return in.unknown();
  return push::OrderRejections{std::move(rejections)};
}

}  // namespace tellaro::dxtrade::arms

namespace tellaro::dxtrade {

void report_rejections(const PushMessage& message) {
  const auto* found = std::get_if<push::OrderRejections>(&message);
  if (found == nullptr) return;
  for (const OrderRejection& r : found->rejections) {
    write_stderr_line("[ws] ORDER REJECTED: symbol=" + text::escape_controls(r.symbol) +
                      " reason=" + text::escape_controls(r.reason));
  }
}

void mask_rejections(PushMessage& message, const SessionSecrets& secrets) {
  auto* found = std::get_if<push::OrderRejections>(&message);
  if (found == nullptr) return;
  for (OrderRejection& r : found->rejections) r.reason = secrets.mask(r.reason);
}

}  // namespace tellaro::dxtrade
