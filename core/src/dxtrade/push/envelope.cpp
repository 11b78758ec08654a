#include "dxtrade/push/envelope.hpp"

#include <array>
#include <optional>

#include "dxtrade/push/decode.hpp"
#include "dxtrade/push/field_readers.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade {
namespace {

// An envelope on its way from text to a message. The body is decoded where it stands once type
// and accountId are known (the order servers send them in); a body before either is checked,
// kept as text and decoded after the envelope.
struct EnvelopeText {
  std::optional<std::string> type;     // set once read
  std::optional<std::string> account;  // the accountId as display text, set once read
  std::optional<PushMessage> message;
  std::optional<std::string_view> body;
};

// The type: a string (null fails, as for any required text), read into its place.
struct TypeText {
  using Value = std::optional<std::string>;
  static constexpr json::Absence absence = json::Absence::Required;
  static json::JsonResult<Value> from_value(nlohmann::json&& value) {
    auto text = json::rule::Text::from_value(std::move(value));
    if (!text) return std::move(text).error();
    return Value(std::move(*text));
  }
  static json::JsonResult<void> stream_into(json::Reader& reader, Value& target) {
    if (!target) target.emplace();
    return json::rule::Text::stream_into(reader, *target);
  }
};

// Any value as its display text (json_value_to_text); a string or null without building a value.
struct AccountText {
  using Value = std::optional<std::string>;
  static json::JsonResult<Value> from_value(nlohmann::json&& value) {
    return Value(json_value_to_text(value));
  }
  static json::JsonResult<void> stream_into(json::Reader& reader, Value& target) {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    if (*kind == json::Reader::Kind::String) {
      auto text = reader.read_string();
      if (!text) return std::move(text).error();
      target.emplace(*text);
      return {};
    }
    if (*kind == json::Reader::Kind::Null) {
      if (auto s = reader.skip_value(); !s) return s;
      target.emplace();
      return {};
    }
    auto value = reader.read_value();
    if (!value) return std::move(value).error();
    target = json_value_to_text(*value);
    return {};
  }
};

json::JsonResult<void> body_from_reader(EnvelopeText& e, json::Reader& reader) {
  if (e.type && e.account) {
    e.message = decode_push_body(std::move(*e.type), std::move(*e.account), reader);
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
      field<&E::type, dxtrade::TypeText>("type"),
      field<&E::account, dxtrade::AccountText>("accountId"),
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
  EnvelopeText e;
  if (auto r = json::rule::Record<EnvelopeText>::into<json::detail::From::Reader>(reader, e); !r) {
    return std::move(r).error();
  }
  if (e.message) return std::move(*e.message);
  std::string type = std::move(*e.type);  // required, so a record read has one
  std::string account = std::move(e.account).value_or("");
  // A null body holds no rejection, so this decode reports nothing.
  if (!e.body) return decode_push_message(std::move(type), nullptr, std::move(account));
  json::Reader body(*e.body);
  PushMessage message = decode_push_body(std::move(type), std::move(account), body);
  if (body.failed()) return body.failure();  // checked already; not expected
  return message;
}

}  // namespace tellaro::dxtrade
