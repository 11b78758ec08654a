// QUOTE, TRADE and SUMMARY.

#include <array>

#include "dxtrade/push/decode_arms.hpp"
#include "dxtrade/push/field_readers.hpp"
#include "json/record.hpp"

namespace tellaro::dxtrade {
namespace {

// Decodes lists of quotes, trades and summaries, each through a private wire struct and its table.
// Quote and trade rows both end up as tellaro::Quote values, each filling the slots it knows and
// leaving the rest empty; rows without a symbol are dropped. Summary rows go through the same read
// but are then discarded. Wire members are optional, so a partial row is still read.
struct QuoteWire {
  std::optional<std::string> symbol;
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> markPrice;
  std::optional<std::int64_t> date;
};

// last, time and volume go on to the quote that trade() builds; quantity and lastDirection are
// read but not passed on.
struct TradeWire {
  std::optional<std::string> symbol;
  std::optional<double> last;
  std::optional<std::int64_t> volume;
  std::optional<std::int64_t> quantity;
  std::optional<std::int64_t> time;
  std::optional<std::int64_t> lastDirection;
};

struct SummaryWire {
  std::optional<std::string> symbol;
  std::optional<double> dayHigh;
  std::optional<double> dayLow;
  std::optional<double> dayOpen;
  std::optional<double> dayClosePrice;
  std::optional<double> prevDayClose;
  std::optional<std::int64_t> openInterest;
  std::optional<std::int64_t> quantity;
};

}  // namespace
}  // namespace tellaro::dxtrade

namespace tellaro::json {

template <>
struct RecordTable<dxtrade::QuoteWire> {
  using W = dxtrade::QuoteWire;
  static constexpr std::string_view expecting = "struct QuoteWire";
  static constexpr std::array fields = {
      field<&W::symbol, rule::OptionalText>("symbol"),
      field<&W::bid, rule::OptionalF64>("bid"),
      field<&W::ask, rule::OptionalF64>("ask"),
      field<&W::markPrice, rule::OptionalF64>("markPrice"),
      field<&W::date, rule::OptionalI64>("date"),
  };
};

template <>
struct RecordTable<dxtrade::TradeWire> {
  using W = dxtrade::TradeWire;
  static constexpr std::string_view expecting = "struct TradeWire";
  static constexpr std::array fields = {
      field<&W::symbol, rule::OptionalText>("symbol"),
      field<&W::last, rule::OptionalF64>("last"),
      field<&W::volume, rule::OptionalI64>("volume"),
      field<&W::quantity, rule::OptionalI64>("quantity"),
      field<&W::time, rule::OptionalI64>("time"),
      field<&W::lastDirection, rule::OptionalI64>("lastDirection"),
  };
};

template <>
struct RecordTable<dxtrade::SummaryWire> {
  using W = dxtrade::SummaryWire;
  using Tolerant = dxtrade::rule::NanTolerantF64;
  static constexpr std::string_view expecting = "struct SummaryWire";
  // The five price figures go through NanTolerantF64, where quotes and trades use the plain
  // OptionalF64; the symbol and the two counts keep the ordinary rules.
  static constexpr std::array fields = {
      field<&W::symbol, rule::OptionalText>("symbol"),
      field<&W::dayHigh, Tolerant>("dayHigh"),
      field<&W::dayLow, Tolerant>("dayLow"),
      field<&W::dayOpen, Tolerant>("dayOpen"),
      field<&W::dayClosePrice, Tolerant>("dayClosePrice"),
      field<&W::prevDayClose, Tolerant>("prevDayClose"),
      field<&W::openInterest, rule::OptionalI64>("openInterest"),
      field<&W::quantity, rule::OptionalI64>("quantity"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade::arms {

namespace {

template <class Wire>
using WireList = json::rule::List<json::rule::Record<Wire>>;

// The next record of [it, end) that has a symbol, as a Quote; records without one are passed.
std::optional<tellaro::Quote> next_quote_record(std::vector<QuoteWire>::iterator& it,
                                                std::vector<QuoteWire>::iterator end) {
  // it is the caller's iterator, so the position survives between calls. With symbols A, none, B
  // the first call returns A, the second steps over the gap and returns B, and the third returns
  // nullopt, which ends the loop in quote().
  for (; it != end; ++it) {
    if (!it->symbol) continue;
    // The increment must happen before the return, or the next call would meet the same record
    // again with its symbol already moved out. The reference still points at the old element.
    QuoteWire& wire = *it++;
    // The initialiser is positional: markPrice takes the slot where trade() puts last, date the
    // slot of time, and the final slot, volume in a trade, stays empty.
    return tellaro::Quote{std::move(*wire.symbol), wire.bid,  wire.ask,
                          wire.markPrice,          wire.date, std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

PushMessage quote(Input& in) {
  const auto records = [](std::vector<QuoteWire>&& wires) -> PushMessage {
    push::Quote out;
    // An upper bound, since records without a symbol add nothing.
    out.quotes.reserve(wires.size());
    auto it = wires.begin();
    while (auto q = next_quote_record(it, wires.end())) out.quotes.push_back(std::move(*q));
    return out;
  };
  return read_list_body<WireList<QuoteWire>>(in, "quote", records);
}

PushMessage trade(Input& in) {
  return read_list_body<WireList<TradeWire>>(
      in, "trade", [](std::vector<TradeWire>&& wires) -> PushMessage {
        push::Trade out;
        out.quotes.reserve(wires.size());
        for (TradeWire& wire : wires) {
          // Tests presence only, so an empty symbol string still yields a quote.
          if (!wire.symbol) continue;
          // Bid and ask stay empty because a trade row carries neither; a consumer has to read
          // them as not supplied rather than as zero.
          out.quotes.push_back(tellaro::Quote{std::move(*wire.symbol), std::nullopt, std::nullopt,
                                              wire.last, wire.time, wire.volume});
        }
        return out;
      });
}

// Read to validate only; no summary figure reaches a quote.
PushMessage summary(Input& in) {
  // The rows are dropped, but the read itself still matters: a body that breaks the table's rules
  // takes the failure path of read_list_body instead of giving an empty Summary.
  return read_list_body<WireList<SummaryWire>>(
      in, "summary", [](std::vector<SummaryWire>&&) -> PushMessage { return push::Summary{}; });
}

}  // namespace tellaro::dxtrade::arms
