#pragma once

// The arms of the push message decoder, one per row of its dispatch table (internal).

#include <nlohmann/json.hpp>
#include <string>

#include "dxtrade/push/push_message.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade::arms {

// What an arm works on. Readers take the body over (its parts move into the records rather
// than being copied), so once take() has handed it to one, an Unknown carries a null body; a
// body refused before that keeps it whole.
struct Input {
  std::string type;
  nlohmann::json body;
  std::string account;  // the envelope account text
  bool taken = false;

  template <class Read>
  auto take(Read&& read) {
    taken = true;
    return read(std::move(body));
  }
  PushMessage unknown() {
    return push::Unknown{std::move(type), taken ? nlohmann::json() : std::move(body)};
  }
};

inline bool is_record_shape(const nlohmann::json& body) {
  return body.is_object() || body.is_array();
}

// The body read as one record Body (object or array form), handed to make(Body&&).
template <class Body, class Make>
PushMessage read_record_body(Input& in, Make make) {
  if (!is_record_shape(in.body)) return in.unknown();
  auto body = in.take(json::record_from_value<Body>);
  if (!body) return in.unknown();
  return make(std::move(*body));
}

// The body read as an array by the list rule List, handed to make(List::Value&&).
template <class List, class Make>
PushMessage read_list_body(Input& in, Make make) {
  if (!in.body.is_array()) return in.unknown();
  auto list = in.take(List::from_value);
  if (!list) return in.unknown();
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
