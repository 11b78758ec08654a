// ORDERS, POSITIONS and INSTRUMENTS: bodies in the shape of the model records.

#include <functional>

#include "dxtrade/push/decode_arms.hpp"
#include "json/epoch_text.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade::arms {

namespace {

// Derives what the server may leave out; a present field, even empty, is never overwritten.
// Whether the account was filled in: a history tells repeats apart by what the server sent.
bool fill_gaps(Order& order, const std::string& account) {
  const bool account_filled = !order.account && !account.empty();
  if (account_filled) order.account = account;
  if (!order.instrument && order.instruments && order.instruments->is_object() &&
      !order.instruments->empty()) {
    order.instrument = order.instruments->begin().key();  // keys come in ascending byte order
  }
  if (!order.side && order.quantity) order.side = *order.quantity < 0 ? "SELL" : "BUY";
  if (!order.tif) order.tif = order.timeInForce;
  if (!order.issueTime && order.createdTime) {
    order.issueTime = json::format_epoch_millis(*order.createdTime);
  }
  if (!order.transactionTime) {
    if (order.lastFillTime) {
      order.transactionTime = json::format_epoch_millis(*order.lastFillTime);
    } else if (order.modifiedTime) {
      order.transactionTime = json::format_epoch_millis(*order.modifiedTime);
    }
  }
  return account_filled;
}

using PositionList = json::rule::List<
    json::rule::Via<Position, &position_from_json_value, &position_from_json_stream>>;
using InstrumentList = json::rule::List<
    json::rule::Via<Instrument, &instrument_from_json_value, &instrument_from_json_stream>>;

}  // namespace

// Each order's gaps are filled as soon as it is read, while it is in the cache, rather than in a
// second pass over a list that may be tens of megabytes.
PushMessage orders(Input& in) {
  if (!in.is_array()) return in.refused(kListExpected);
  std::vector<bool> account_filled;
  const std::function<void(Order&)> fill = [&in, &account_filled](Order& order) {
    account_filled.push_back(fill_gaps(order, in.account));
  };
  const auto from_text = [&fill](json::Reader& reader) {
    return order_from_json_stream_each(reader, fill);
  };
  const auto from_value = [&fill](nlohmann::json&& body) {
    auto read = order_from_json_value(std::move(body));
    if (read) {
      for (Order& order : *read) fill(order);
    }
    return read;
  };
  auto list = in.take(from_text, from_value);
  if (!list) return in.unreadable(list.error(), "order");
  return push::Orders{std::move(in.account), std::move(*list), std::move(account_filled)};
}

PushMessage positions(Input& in) {
  return read_list_body<PositionList>(
      in, "position", [&in](std::vector<Position>&& list) -> PushMessage {
        return push::Positions{std::move(in.account), std::move(list)};
      });
}

PushMessage instruments(Input& in) {
  return read_list_body<InstrumentList>(in, "instrument",
                                        [](std::vector<Instrument>&& list) -> PushMessage {
                                          return push::Instruments{std::move(list)};
                                        });
}

}  // namespace tellaro::dxtrade::arms
