/*
 * Turns one push envelope into one typed message by matching its type against a table and running
 * the matching function on the body. The body is either a JSON value or text under a reader, and
 * Input hides the difference by tracking whether the text is unread, read or already a value.
 * Failures become Unknown messages rather than errors. In the text form the reader must end up
 * past the body, so the final step after dispatch belongs to the contract.
 */
#include "dxtrade/push/decode.hpp"

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "dxtrade/push/decode_arms.hpp"
#include "dxtrade/push/field_readers.hpp"
#include "json/failure.hpp"
#include "json/parse.hpp"

namespace tellaro::dxtrade {

namespace {

// Rows without a third entry keep Other. The table's declared size must match its rows: spare rows
// would have an empty type and a null function pointer, and an empty envelope type would match
// them.
struct Row {
  std::string_view type;
  arms::Arm arm;
  update::Data data = update::Data::Other;  // what a body that fails would have brought
};

using D = update::Data;

// Compared in this order, byte for byte.
constexpr std::array<Row, 20> kDispatch = {{
    {"ACCOUNTS", &arms::accounts, D::Accounts},
    {"ACCOUNT_SWITCHED", &arms::account_switched, D::Accounts},
    {"ACCOUNT_METRICS", &arms::account_metrics, D::Metrics},
    {"ORDERS", &arms::orders, D::Orders},
    {"POSITIONS", &arms::positions, D::Positions},
    {"QUOTE", &arms::quote},
    {"TRADE", &arms::trade},
    {"SUMMARY", &arms::summary},
    {"SHORT_LOCATE_DESTINATIONS", &arms::short_locate_destinations, D::LocateDestinations},
    {"SHORT_LOCATE_ORDER", &arms::short_locate_orders, D::LocateRequests},
    {"SHORT_LOCATE_UPDATE", &arms::short_locate_update, D::LocateRequests},
    {"SHORT_LOCATE_QUOTE", &arms::short_locate_update, D::LocateRequests},
    {"SHORT_LOCATE_STATUS", &arms::short_locate_update, D::LocateRequests},
    {"SHORT_LOCATE_REQUEST", &arms::short_locate_update, D::LocateRequests},
    {"INSTRUMENTS", &arms::instruments},
    {"RERU_DEFAULT_BROKERAGE_ROUTING", &arms::default_routes},
    {"USER_SETTINGS", &arms::user_settings},
    {"LADDER", &arms::ladder},
    {"TIME_AND_SALE", &arms::time_and_sale},
    {"MESSAGE", &arms::message},
}};

PushMessage dispatch(arms::Input& in) {
  for (const Row& row : kDispatch) {
    if (row.type == in.type) {
      // Set before the call, because unusable() copies it into the message when the body fails.
      in.data = row.data;
      return row.arm(in);
    }
  }
  // No failure reason is attached here, which sets an unlisted type apart from a listed one whose
  // body could not be read.
  return in.unknown();
}

}  // namespace

namespace arms {

// Peeks at unread text without consuming it, so the later take() still starts at the body's first
// character. Scalars are all reported as null, which is enough for callers that test only for
// array and object.
nlohmann::json::value_t Input::kind() {
  using T = nlohmann::json::value_t;
  if (state_ != State::Text) return body().type();
  auto k = reader_->peek();
  if (!k) return T::discarded;  // malformed: the reader has failed
  switch (*k) {
    case json::Reader::Kind::Array:
      return T::array;
    case json::Reader::Kind::Object:
      return T::object;
    default:
      return T::null;  // any other kind: not a record
  }
}

// Unread text is consumed from the reader; text already read is parsed again from its recorded
// start. Either way the state ends as Value, so a later call returns the stored value without
// parsing.
nlohmann::json& Input::body() {
  if (state_ == State::Text) {
    auto value = reader_->read_value();
    body_ = value ? std::move(*value) : nlohmann::json();
  } else if (state_ == State::Read) {
    // Read already, so well-formed.
    auto value = json::parse_json(reader_->text_from(start_));
    body_ = value ? std::move(*value) : nlohmann::json();
  }
  state_ = State::Value;
  return body_;
}

namespace {

// The failure's way in, outermost first ("order 2: legs 1: price"), then its message. List
// positions count from 1, as a reader of the line counts.
std::string failure_text(const JsonError& error, std::string_view element) {
  std::string where;
  // The steps are stored innermost first, hence the reverse walk. A step with a key is a field,
  // one without is a list index: index 1, legs, index 0, price with element "order" gives "order
  // 2: legs 1: price".
  for (auto step = error.where.rbegin(); step != error.where.rend(); ++step) {
    if (!step->key.empty()) {
      if (!where.empty()) where += ": ";
      where += step->key;
      continue;
    }
    if (where.empty()) where = element.empty() ? "element" : element;
    where += " " + std::to_string(step->index + 1);
  }
  return where.empty() ? error.message : where + ": " + error.message;
}

}  // namespace

PushMessage Input::unreadable(const JsonError& error, std::string_view element) {
  return unusable(failure_text(error, element));
}

PushMessage Input::refused(std::string_view expected) {
  // The error text is built from the body before unusable() moves that body into the message.
  return unusable(json::invalid_type(body(), expected).message);
}

// Moves the type, account and possibly the body out, so the Input is spent afterwards.
PushMessage Input::unusable(std::string why) {
  PushMessage message = unknown();
  std::get<push::Unknown>(message).unread = push::Unread{data, std::move(account), std::move(why)};
  return message;
}

// Does something only if the text is still unread. Its result is ignored because a malformed body
// leaves the failure in the reader, where the caller finds it.
void Input::finish() {
  if (state_ == State::Text) {
    (void)reader_->check_value();
    state_ = State::Value;
  }
}

}  // namespace arms

PushMessage decode_push_message(WsEnvelope envelope) {
  return decode_push_message(std::move(envelope.type), std::move(envelope.body),
                             json_value_to_text(envelope.accountId));
}

PushMessage decode_push_message(std::string type, nlohmann::json body, std::string account) {
  arms::Input in(std::move(type), std::move(body), std::move(account));
  PushMessage message = dispatch(in);
  report_rejections(message);
  return message;
}

PushMessage decode_push_body(std::string&& type, std::string&& account, json::Reader& reader) {
  // Recorded before anything is read, so that body() can go back to it. Without a start no
  // decoding is tried and Unknown gets a null body.
  auto start = reader.value_start();
  if (!start) return push::Unknown{std::move(type), nullptr};
  arms::Input in(std::move(type), reader, *start, std::move(account));
  PushMessage message = dispatch(in);
  in.finish();
  return message;
}

}  // namespace tellaro::dxtrade
