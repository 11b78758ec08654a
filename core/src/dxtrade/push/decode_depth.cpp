// LADDER and TIME_AND_SALE: read strictly, all or nothing, and passed on as wire records.

#include <array>

#include "dxtrade/push/decode_arms.hpp"
#include "json/record.hpp"

namespace tellaro::json {

// Reads order-book and time-and-sale pushes into nested wire structs. Each table binds JSON keys
// to struct members, and a table names inner records through List and Record rules, so one read
// walks from book to level to exchange, or from symbol to entry. The two functions at the end name
// the outermost list rule, let read_list_body do the reading, and move the finished vector into
// the push message. Inner tables stand before the outer ones, because an explicit specialisation
// must be declared before anything instantiates it.
template <>
struct RecordTable<dxtrade::LadderSymbolWire> {
  using W = dxtrade::LadderSymbolWire;
  static constexpr std::string_view expecting = "struct LadderSymbolWire";
  static constexpr std::array fields = {
      field<&W::symbol, rule::Text>("symbol"),
      field<&W::modelFilter, rule::Text>("modelFilter"),
  };
};

template <>
struct RecordTable<dxtrade::LadderExchangeWire> {
  using W = dxtrade::LadderExchangeWire;
  static constexpr std::string_view expecting = "struct LadderExchangeWire";
  // Absence::Default lets size be left out, in which case the member keeps its initial value;
  // exchangeCode has to be there.
  static constexpr std::array fields = {
      field<&W::exchangeCode, rule::Text>("exchangeCode"),
      field<&W::size, rule::I64, Absence::Default>("size"),
  };
};

template <>
struct RecordTable<dxtrade::LadderLevelWire> {
  using W = dxtrade::LadderLevelWire;
  static constexpr std::string_view expecting = "struct LadderLevelWire";
  // A level without price or size fails the read, while one without marketMakerTOs is accepted.
  static constexpr std::array fields = {
      field<&W::price, rule::F64>("price"),
      field<&W::size, rule::I64>("size"),
      field<&W::marketMakerTOs, rule::List<rule::Record<dxtrade::LadderExchangeWire>>,
            Absence::Default>("marketMakerTOs"),
  };
};

template <>
struct RecordTable<dxtrade::LadderBookWire> {
  using W = dxtrade::LadderBookWire;
  using Levels = rule::List<rule::Record<dxtrade::LadderLevelWire>>;
  static constexpr std::string_view expecting = "struct LadderBookWire";
  // Either side may be absent, so a book with bids alone still reads, but orderBookSymbol is
  // required.
  static constexpr std::array fields = {
      field<&W::orderBookSymbol, rule::Record<dxtrade::LadderSymbolWire>>("orderBookSymbol"),
      field<&W::bids, Levels, Absence::Default>("bids"),
      field<&W::asks, Levels, Absence::Default>("asks"),
  };
};

template <>
struct RecordTable<dxtrade::TimeAndSaleEntryWire> {
  using W = dxtrade::TimeAndSaleEntryWire;
  static constexpr std::string_view expecting = "struct TimeAndSaleEntryWire";
  // Size is read as a floating-point number here, unlike the integer sizes of the ladder. Only
  // exchangeCode and type may be absent or null.
  static constexpr std::array fields = {
      field<&W::time, rule::I64>("time"),
      field<&W::exchangeCode, rule::OptionalText>("exchangeCode"),
      field<&W::price, rule::F64>("price"),
      field<&W::size, rule::F64>("size"),
      field<&W::type, rule::OptionalText>("type"),
  };
};

template <>
struct RecordTable<dxtrade::TimeAndSaleSymbolWire> {
  using W = dxtrade::TimeAndSaleSymbolWire;
  static constexpr std::string_view expecting = "struct TimeAndSaleSymbolWire";
  static constexpr std::array fields = {
      field<&W::symbol, rule::Text>("symbol"),
      field<&W::list, rule::List<rule::Record<dxtrade::TimeAndSaleEntryWire>>, Absence::Default>(
          "list"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade::arms {

PushMessage ladder(Input& in) {
  using Books = json::rule::List<json::rule::Record<LadderBookWire>>;
  return read_list_body<Books>(in, "book", [](std::vector<LadderBookWire>&& books) -> PushMessage {
    // books is a named variable, so without the move the whole nested list would be copied.
    return push::Ladder{std::move(books)};
  });
}

PushMessage time_and_sale(Input& in) {
  using Entries = json::rule::List<json::rule::Record<TimeAndSaleSymbolWire>>;
  return read_list_body<Entries>(in, "symbol list",
                                 [](std::vector<TimeAndSaleSymbolWire>&& entries) -> PushMessage {
                                   return push::TimeAndSale{std::move(entries)};
                                 });
}

}  // namespace tellaro::dxtrade::arms
