#include "dxtrade/push/envelope.hpp"

#include <array>
#include <optional>

#include "dxtrade/push/decode.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade {
namespace {

// An envelope on its way from text to a message. The body is decoded where it stands once type
// and accountId are known (the order servers send them in); a body before either is checked,
// kept as text and decoded after the envelope.
struct EnvelopeText {
  std::string type;
  nlohmann::json accountId;
  bool has_type = false;
  bool has_account = false;
  std::optional<PushMessage> message;
  std::optional<std::string_view> body;
};

void set_type(EnvelopeText& e, std::string&& type) {
  e.type = std::move(type);
  e.has_type = true;
}

void set_account(EnvelopeText& e, nlohmann::json&& account) {
  e.accountId = std::move(account);
  e.has_account = true;
}

json::JsonResult<void> body_from_reader(EnvelopeText& e, json::Reader& reader) {
  if (e.has_type && e.has_account) {
    e.message = decode_push_body(std::move(e.type), e.accountId, reader);  // type is done with
    if (reader.failed()) return reader.failure();
    return {};
  }
  auto start = reader.value_start();
  if (!start) return std::move(start).error();
  if (auto c = reader.check_value(); !c) return c;
  e.body = reader.text_from(*start);
  return {};
}

// The envelope is only ever read from text.
json::JsonResult<void> body_from_value(EnvelopeText&, nlohmann::json&&) { return {}; }

}  // namespace
}  // namespace tellaro::dxtrade

namespace tellaro::json {

template <>
struct RecordTable<dxtrade::WsEnvelope> {
  static constexpr std::string_view expecting = "struct WsEnvelope";
  static constexpr std::array fields = {
      field<&dxtrade::WsEnvelope::type, rule::Text>("type"),
      field<&dxtrade::WsEnvelope::accountId, rule::Json>("accountId"),
      field<&dxtrade::WsEnvelope::body, rule::Json>("body"),
  };
};

template <>
struct RecordTable<dxtrade::EnvelopeText> {
  using E = dxtrade::EnvelopeText;
  static constexpr std::string_view expecting = RecordTable<dxtrade::WsEnvelope>::expecting;
  static constexpr std::array fields = {
      field_set<&dxtrade::set_type, rule::Text>("type"),
      field_set<&dxtrade::set_account, rule::Json>("accountId"),
      Field<E>{"body", &dxtrade::body_from_value, &dxtrade::body_from_reader,
               &dxtrade::body_from_reader, Absence::Default},
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade {

json::JsonResult<WsEnvelope> ws_envelope_from_text(std::string_view text) {
  return json::record_from_text<WsEnvelope>(text);
}

json::JsonResult<PushMessage> push_message_from_text(std::string_view text) {
  json::Reader reader(text);
  auto message = push_message_from_reader(reader);
  if (!message) return message;
  if (auto end = reader.finish(); !end) return std::move(end).error();
  return message;
}

json::JsonResult<PushMessage> push_message_from_reader(json::Reader& reader) {
  auto envelope = json::record_from_reader<EnvelopeText>(reader);
  if (!envelope) return std::move(envelope).error();
  EnvelopeText& e = *envelope;
  if (e.message) return std::move(*e.message);
  if (!e.body) return decode_push_message({std::move(e.type), std::move(e.accountId), nullptr});
  json::Reader body(*e.body);
  PushMessage message = decode_push_body(std::move(e.type), e.accountId, body);
  if (body.failed()) return body.failure();  // checked already; not expected
  return message;
}

}  // namespace tellaro::dxtrade
