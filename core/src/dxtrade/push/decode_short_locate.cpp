// SHORT_LOCATE_DESTINATIONS, SHORT_LOCATE_ORDER and the four short-locate update types.

#include <array>
#include <chrono>

#include "dxtrade/push/decode_arms.hpp"
#include "dxtrade/push/field_readers.hpp"
#include "json/epoch_text.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade {
namespace {

// Decodes short-locate pushes: destination lists, updates to a single request and lists of locate
// orders. Updates and orders arrive in different shapes with different status words, so each has
// its own wire struct, status table and conversion, but both come out as ShortLocateRequest, with
// an optional quote and a note of the account it belongs to. An update must name its request,
// which is checked on the raw body before the read takes it over.
struct ShortLocateDestinationsBody {
  std::vector<std::string> destinationCodes;
};

// Several members are alternatives for one value: requestedQuantity before quantity, ratePerShare
// before rate, expiresAt before expirationTime. request_from_update settles which one counts, so
// they must stay optional to tell an absent value from a zero.
struct ShortLocateUpdateBody {
  std::optional<std::string> id;
  std::optional<std::string> requestId;
  std::optional<std::string> symbol;
  std::optional<std::int64_t> requestedQuantity;
  std::optional<std::int64_t> quantity;
  std::optional<std::string> destination;
  std::optional<std::string> status;
  std::optional<std::int64_t> availableQuantity;
  std::optional<double> rate;
  std::optional<double> ratePerShare;
  std::optional<double> totalCost;
  std::optional<std::string> expiresAt;
  std::optional<std::int64_t> expirationTime;
  std::optional<std::int64_t> createdTime;
  std::optional<std::string> message;
};

// Defaults stand for absent values here. request_from_order therefore treats an offerQuantity,
// expiresIn or createdTime of zero or less as not given.
struct ShortLocateOrderWire {
  std::int64_t orderId = 0;
  std::string accountId;
  std::string accountCode;
  std::int64_t createdTime = 0;
  std::string state;
  std::string symbol;
  std::int64_t requestedQuantity = 0;
  std::int64_t offerQuantity = 0;
  std::int64_t filledQuantity = 0;
  double offerPrice = 0;
  double fillPrice = 0;
  double totalPrice = 0;
  std::string provider;
  std::int64_t expiresIn = 0;
  std::optional<std::string> rejectReason;
};

}  // namespace
}  // namespace tellaro::dxtrade

namespace tellaro::json {

template <>
struct RecordTable<dxtrade::ShortLocateDestinationsBody> {
  using B = dxtrade::ShortLocateDestinationsBody;
  static constexpr std::string_view expecting = "struct ShortLocateDestinationsBody";
  static constexpr std::array fields = {
      field<&B::destinationCodes, rule::List<rule::Text>, Absence::Default>("destinationCodes"),
  };
};

template <>
struct RecordTable<dxtrade::ShortLocateUpdateBody> {
  using B = dxtrade::ShortLocateUpdateBody;
  static constexpr std::string_view expecting = "struct ShortLocateUpdateBody";
  // id and requestId must stay first and second, because names_request looks for them at positions
  // 0 and 1 when the body is an array.
  static constexpr std::array fields = {
      field<&B::id, rule::OptionalText>("id"),
      field<&B::requestId, rule::OptionalText>("requestId"),
      field<&B::symbol, rule::OptionalText>("symbol"),
      field<&B::requestedQuantity, rule::OptionalI64>("requestedQuantity"),
      field<&B::quantity, rule::OptionalI64>("quantity"),
      field<&B::destination, rule::OptionalText>("destination"),
      field<&B::status, rule::OptionalText>("status"),
      field<&B::availableQuantity, rule::OptionalI64>("availableQuantity"),
      field<&B::rate, rule::OptionalF64>("rate"),
      field<&B::ratePerShare, rule::OptionalF64>("ratePerShare"),
      field<&B::totalCost, rule::OptionalF64>("totalCost"),
      field<&B::expiresAt, rule::OptionalText>("expiresAt"),
      field<&B::expirationTime, rule::OptionalI64>("expirationTime"),
      field<&B::createdTime, rule::OptionalI64>("createdTime"),
      field<&B::message, rule::OptionalText>("message"),
  };
};

template <>
struct RecordTable<dxtrade::ShortLocateOrderWire> {
  using W = dxtrade::ShortLocateOrderWire;
  static constexpr std::string_view expecting = "struct ShortLocateOrderWire";
  // Every field but orderId keeps its default when absent; null fails all but rejectReason.
  static constexpr std::array fields = {
      field<&W::orderId, rule::I64>("orderId"),
      field<&W::accountId, rule::Text, Absence::Default>("accountId"),
      field<&W::accountCode, rule::Text, Absence::Default>("accountCode"),
      field<&W::createdTime, rule::I64, Absence::Default>("createdTime"),
      field<&W::state, rule::Text, Absence::Default>("state"),
      field<&W::symbol, rule::Text, Absence::Default>("symbol"),
      field<&W::requestedQuantity, rule::I64, Absence::Default>("requestedQuantity"),
      field<&W::offerQuantity, rule::I64, Absence::Default>("offerQuantity"),
      field<&W::filledQuantity, rule::I64, Absence::Default>("filledQuantity"),
      field<&W::offerPrice, rule::F64, Absence::Default>("offerPrice"),
      field<&W::fillPrice, rule::F64, Absence::Default>("fillPrice"),
      field<&W::totalPrice, rule::F64, Absence::Default>("totalPrice"),
      field<&W::provider, rule::Text, Absence::Default>("provider"),
      field<&W::expiresIn, rule::I64, Absence::Default>("expiresIn"),
      field<&W::rejectReason, rule::OptionalText>("rejectReason"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade::arms {

namespace {

struct StatusName {
  std::string_view text;
  ShortLocateStatus status;
};

// Many words fold into few statuses, and similar ones can part: REJECTED_BY_USER is Declined,
// while plain REJECTED is Failed. The array size must match the rows: a larger number would add a
// blank row that matches an empty text.
constexpr std::array<StatusName, 16> kUpdateStatuses = {{
    {"PENDING", ShortLocateStatus::Pending},
    {"SUBMITTED", ShortLocateStatus::Pending},
    {"PROCESSING", ShortLocateStatus::Pending},
    {"QUOTED", ShortLocateStatus::Quoted},
    {"OFFER", ShortLocateStatus::Quoted},
    {"AVAILABLE", ShortLocateStatus::Quoted},
    {"ACCEPTED", ShortLocateStatus::Accepted},
    {"FILLED", ShortLocateStatus::Accepted},
    {"CONFIRMED", ShortLocateStatus::Accepted},
    {"DECLINED", ShortLocateStatus::Declined},
    {"REJECTED_BY_USER", ShortLocateStatus::Declined},
    {"EXPIRED", ShortLocateStatus::Expired},
    {"TIMEOUT", ShortLocateStatus::Expired},
    {"FAILED", ShortLocateStatus::Failed},
    {"REJECTED", ShortLocateStatus::Failed},
    {"ERROR", ShortLocateStatus::Failed},
}};

// Orders have their own vocabulary, kept apart from the update words, so an update word such as
// FILLED is not recognised here and gives Pending.
constexpr std::array<StatusName, 6> kOrderStates = {{
    {"PRICE_INQUIRED", ShortLocateStatus::Pending},
    {"LOCATE_OFFER_RECEIVED", ShortLocateStatus::Quoted},
    {"LOCATE_OFFER_ACCEPTED", ShortLocateStatus::Accepted},
    {"LOCATE_FILLED", ShortLocateStatus::Accepted},
    {"REJECTED", ShortLocateStatus::Failed},
    {"EXPIRED", ShortLocateStatus::Expired},
}};

// Byte-for-byte lookup; any other text is Pending.
template <std::size_t N>
ShortLocateStatus status_from(const std::array<StatusName, N>& table, std::string_view text) {
  // Case counts, so "Filled" does not match FILLED. An order whose state was absent arrives here
  // as an empty text, matches no row and is Pending.
  for (const StatusName& row : table) {
    if (row.text == text) return row.status;
  }
  return ShortLocateStatus::Pending;
}

std::string now_text() { return format_utc_timestamp(std::chrono::system_clock::now()); }

ShortLocateRequest request_from_update(ShortLocateUpdateBody&& b, std::string&& id) {
  ShortLocateRequest r;
  r.id = std::move(id);
  r.symbol = std::move(b.symbol).value_or("");
  r.destination = std::move(b.destination).value_or("");
  // Falls back from requestedQuantity to quantity and then to 0. It is set before the quote is
  // built, which may reuse it as the available quantity.
  r.requested_quantity = b.requestedQuantity.value_or(b.quantity.value_or(0));
  r.status = b.status ? status_from(kUpdateStatuses, *b.status) : ShortLocateStatus::Pending;
  // Any one of these three makes a quote; a total cost or an expiry alone does not.
  if (b.availableQuantity || b.rate || b.ratePerShare) {
    ShortLocateQuote q;
    q.rate_per_share = b.ratePerShare.value_or(b.rate.value_or(0.0));
    q.available_quantity = b.availableQuantity.value_or(r.requested_quantity);
    // A cost that was sent wins; otherwise it is quantity times rate. With 1000 requested, no
    // available quantity and a rate of 0.02, the quote gets 1000 available and a cost of 20.
    q.total_cost =
        b.totalCost.value_or(static_cast<double>(q.available_quantity) * q.rate_per_share);
    // A ready text is taken as it stands, and only in its absence is the epoch time formatted.
    // With neither, expires_at keeps its default.
    if (b.expiresAt) {
      q.expires_at = std::move(*b.expiresAt);
    } else if (b.expirationTime) {
      q.expires_at = json::format_epoch_millis(*b.expirationTime);
    }
    r.quote = std::move(q);
  }
  // Without a creation time the moment of decoding stands in, so decoding the same body twice can
  // give different times.
  r.created_time = b.createdTime ? json::format_epoch_millis(*b.createdTime) : now_text();
  return r;
}

ShortLocateRequest request_from_order(ShortLocateOrderWire&& w) {
  ShortLocateRequest r;
  r.id = std::to_string(w.orderId);
  r.symbol = std::move(w.symbol);
  r.destination = std::move(w.provider);
  r.requested_quantity = w.requestedQuantity;
  r.status = status_from(kOrderStates, w.state);
  // No offered quantity means no quote, even if a price was sent. Unlike in an update, the total
  // is taken as sent and not worked out from the price.
  if (w.offerQuantity > 0) {
    ShortLocateQuote q;
    q.available_quantity = w.offerQuantity;
    q.rate_per_share = w.offerPrice;
    q.total_cost = w.totalPrice;
    // Despite its name, expiresIn is formatted as a point in time in epoch milliseconds, not added
    // to the current time as a duration.
    if (w.expiresIn > 0) q.expires_at = json::format_epoch_millis(w.expiresIn);
    r.quote = std::move(q);
  }
  r.created_time = w.createdTime > 0 ? json::format_epoch_millis(w.createdTime) : now_text();
  return r;
}

// Whether the body holds an id or a requestId that is not null; checked before the read so that
// an update naming no request keeps its body whole.
bool names_request(const nlohmann::json& body) {
  // Looks a member up by key in an object or by position in an array. Any other kind of body has
  // neither, so it names no request.
  auto present = [&body](const char* key, std::size_t index) {
    if (body.is_object()) {
      auto it = body.find(key);
      return it != body.end() && !it->is_null();
    }
    return body.is_array() && body.size() > index && !body[index].is_null();
  };
  return present("id", 0) || present("requestId", 1);
}

using OrderWireList = json::rule::List<json::rule::Record<ShortLocateOrderWire>>;

}  // namespace

PushMessage short_locate_destinations(Input& in) {
  return read_record_body<ShortLocateDestinationsBody>(
      in, [](ShortLocateDestinationsBody&& body) -> PushMessage {
        return push::ShortLocateDestinations{std::move(body.destinationCodes)};
      });
}

PushMessage short_locate_update(Input& in) {
  if (!names_request(in.body()))
    return in.unusable("the update names no request: no id or requestId");
  // The request's own accountId names its account before the message's does.
  update::LocateAccount account{in.account};
  // accountId is not in the update's table, so it has to be picked out of the raw body before the
  // read below. An empty text leaves the message's account in place; a non-empty one replaces it
  // and sets the flag to true.
  if (in.body().is_object()) {
    if (auto it = in.body().find("accountId"); it != in.body().end()) {
      if (std::string own = json_value_to_text(*it); !own.empty()) account = {std::move(own), true};
    }
  }
  return read_record_body<ShortLocateUpdateBody>(
      in, [&account](ShortLocateUpdateBody&& body) -> PushMessage {
        // names_request saw one of the two, not null, and the read found it a string.
        std::string id = body.id ? std::move(*body.id) : std::move(body.requestId).value_or("");
        // The id was moved out of the body beforehand and travels separately. If id is null and
        // requestId is "r1", the request is called "r1"; an id that is present but empty is kept,
        // and requestId is not consulted.
        return push::ShortLocateUpdate{request_from_update(std::move(body), std::move(id)),
                                       std::move(account)};
      });
}

PushMessage short_locate_orders(Input& in) {
  return read_list_body<OrderWireList>(
      in, "locate order", [&in](std::vector<ShortLocateOrderWire>&& wires) -> PushMessage {
        // accounts and requests run in parallel: entry i of one belongs to entry i of the other,
        // so each wire must add exactly one to both.
        push::ShortLocateOrders out;
        out.requests.reserve(wires.size());
        for (auto& wire : wires) {
          // The order's own account wins and is flagged true; an order without one falls back to
          // the message's account. This is copied, not moved, since later orders may need it too.
          out.accounts.push_back(wire.accountId.empty()
                                     ? update::LocateAccount{in.account}
                                     : update::LocateAccount{std::move(wire.accountId), true});
          // Comes after the account was taken, as the wire is given up here.
          out.requests.push_back(request_from_order(std::move(wire)));
        }
        return out;
      });
}

}  // namespace tellaro::dxtrade::arms
