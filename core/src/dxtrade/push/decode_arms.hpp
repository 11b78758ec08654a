#pragma once

// The arms of the push message decoder, one per row of its dispatch table (internal).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "dxtrade/push/push_message.hpp"
#include "json/reader.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade::arms {

// What an arm works on: the body as a value, or the text a reader stands at, whose records are
// then read straight from it (record_from_stream) without a value being built first.
//
// Readers take the body over (its parts move into the records rather than being copied), so
// once take() has handed it to one, an Unknown carries a null body; a body refused before that
// keeps it whole. In the text form a malformed body fails the reader, and whatever the arm
// returns is dropped with the envelope.
class Input {
 public:
  Input(std::string type, nlohmann::json body, std::string account)
      : type(std::move(type)), account(std::move(account)), body_(std::move(body)) {}
  Input(std::string&& type, json::Reader& reader, std::size_t body_start, std::string&& account)
      : type(std::move(type)),
        account(std::move(account)),
        reader_(&reader),
        start_(body_start),
        state_(State::Text) {}

  std::string type;
  std::string account;                      // the envelope account text
  update::Data data = update::Data::Other;  // what the type brings, should its body fail

  bool is_array() { return kind() == nlohmann::json::value_t::array; }
  bool is_record_shape() {
    const auto k = kind();
    return k == nlohmann::json::value_t::array || k == nlohmann::json::value_t::object;
  }

  // The body read by the rule Rule (from_value, or from the text by its stream rules).
  template <class Rule>
  json::JsonResult<typename Rule::Value> take() {
    return take([](json::Reader& reader) { return json::detail::rule_from_stream<Rule>(reader); },
                [](nlohmann::json&& body) { return Rule::from_value(std::move(body)); });
  }
  // The body read by from_text(reader), or from_value(body) when it is a value.
  template <class FromText, class FromValue>
  auto take(FromText from_text, FromValue from_value) {
    taken_ = true;
    if (state_ != State::Text) return from_value(std::move(body()));
    state_ = State::Read;
    return from_text(*reader_);
  }
  // After take(): nothing of the body was kept, so an Unknown may carry it whole after all.
  void untake() { taken_ = false; }

  // The body as a value; from text it is built here (or again, after take()).
  nlohmann::json& body();

  // A body with nothing to keep, or of a type no arm reads.
  PushMessage unknown() {
    return push::Unknown{std::move(type), taken_ ? nlohmann::json() : std::move(body())};
  }
  // A body that could not be read, with the reader's failure. `element` names what the body's
  // list holds ("order"), for the failure's first step.
  PushMessage unreadable(const JsonError& error, std::string_view element = {});
  // A body refused for its shape before any read: not the `expected` kind of value.
  PushMessage refused(std::string_view expected);
  // A body that was read but cannot be used, for the reason given.
  PushMessage unusable(std::string why);

  // Reads past a body that no arm read (text form).
  void finish();

 private:
  enum class State { Value, Text, Read };
  nlohmann::json::value_t kind();

  nlohmann::json body_;
  json::Reader* reader_ = nullptr;
  std::size_t start_ = 0;
  State state_ = State::Value;
  bool taken_ = false;
};

// What a list body refused for its shape was expected to be, as the list reader says it.
inline constexpr std::string_view kListExpected = "a sequence";

// The body read as one record Body (object or array form), handed to make(Body&&).
template <class Body, class Make>
PushMessage read_record_body(Input& in, Make make) {
  if (!in.is_record_shape()) return in.refused(json::RecordTable<Body>::expecting);
  auto body = in.take<json::rule::Record<Body>>();
  if (!body) return in.unreadable(body.error());
  return make(std::move(*body));
}

// The body read as an array by the list rule List, handed to make(List::Value&&); `element`
// names what the list holds.
template <class List, class Make>
PushMessage read_list_body(Input& in, std::string_view element, Make make) {
  if (!in.is_array()) return in.refused(kListExpected);
  auto list = in.take<List>();
  if (!list) return in.unreadable(list.error(), element);
  return make(std::move(*list));
}

using Arm = PushMessage (*)(Input&);

PushMessage accounts(Input& in);
PushMessage account_switched(Input& in);
PushMessage account_metrics(Input& in);
PushMessage orders(Input& in);
PushMessage positions(Input& in);
PushMessage instruments(Input& in);
PushMessage quote(Input& in);
PushMessage trade(Input& in);
PushMessage summary(Input& in);
PushMessage short_locate_destinations(Input& in);
PushMessage short_locate_orders(Input& in);
PushMessage short_locate_update(Input& in);
PushMessage default_routes(Input& in);
PushMessage user_settings(Input& in);
PushMessage ladder(Input& in);
PushMessage time_and_sale(Input& in);
PushMessage message(Input& in);

}  // namespace tellaro::dxtrade::arms
