/*
 * Checks the report that run_lookup prints for a list of symbols, using a fake broker with
 * prepared search and instrument replies. Each symbol is upper-cased and searched, and only one
 * with a hit leads to an instrument request. The first test follows several symbols through
 * success and failure; the second varies just the borrow field.
 */
#include <gtest/gtest.h>

#include "cli_test_support.hpp"
#include "lookup_report.hpp"

namespace tellaro::cli {
namespace {

using testing::FakeBroker;
using testing::RecordingConsole;

// An empty optional gives a hit without a name, as the STRASSE case needs.
SymbolSearchResult hit(std::optional<std::string> name) {
  SymbolSearchResult r;
  r.name = std::move(name);
  return r;
}

Instrument with_fields(std::unordered_map<std::string, std::string> fields) {
  Instrument i;
  i.additionalFields = std::move(fields);
  return i;
}

TEST(LookupReport, BlocksFailuresAndSeparators) {
  FakeBroker broker;
  SymbolSearchResult apple = hit("AAPL");
  apple.description = "Apple Inc.";
  apple.type = "STOCK";
  apple.exchange = "NASDAQ";
  // Only the first hit is reported; AAPL.X leaves no trace in the output.
  broker.search_replies.emplace("AAPL", std::vector<SymbolSearchResult>{apple, hit("AAPL.X")});
  Instrument aapl = with_fields({{"easyToBorrow", "true"}});
  aapl.quantityIncrement = 1;
  aapl.priceIncrement = 0.01;
  // Has to print in plain decimals, where default stream formatting would give 1e-07.
  aapl.multiplier = 0.0000001;
  aapl.open = false;
  broker.instrument_replies.emplace("AAPL", aapl);
  broker.search_replies.emplace("BAD", BrokerError::http("HTTP 500 from x: boom"));
  broker.search_replies.emplace("STRASSE", std::vector<SymbolSearchResult>{hit(std::nullopt)});
  // No results for NONE (the fake's default); STRASSE has no instrument.

  RecordingConsole console;
  // Upper-casing turns ß into SS, so the broker is asked for STRASSE.
  run_lookup({"aapl", "bad", "none", "straße"}, broker, console);
  // A blank line precedes each symbol after the first, even one that fails, hence three in a row
  // before STRASSE.
  EXPECT_EQ(console.out_text,
            "=== AAPL ===\n"
            "Description: Apple Inc.\n"
            "Type:        STOCK\n"
            "Exchange:    NASDAQ\n"
            "Borrow:      ETB (Easy to Borrow)\n"
            "Qty Incr:    1\n"
            "Price Incr:  0.01\n"
            "Multiplier:  0.0000001\n"
            "Market Open: No\n"
            "\n"
            "\n"
            "\n"
            "=== STRASSE ===\n");
  EXPECT_EQ(console.err_text,
            "Symbol search failed for 'BAD': HTTP error: HTTP 500 from x: boom\n"
            "No results for 'NONE'\n"
            "Instrument info failed for 'STRASSE': HTTP error: no instrument STRASSE\n");
  // BAD and NONE stop after the search, with no instrument request.
  EXPECT_EQ(broker.calls,
            (std::vector<std::string>{"search AAPL", "instrument AAPL", "search BAD", "search NONE",
                                      "search STRASSE", "instrument STRASSE"}));
}

TEST(LookupReport, BorrowLine) {
  using Fields = std::unordered_map<std::string, std::string>;
  // EASY_TO_BORROW is looked at before easyToBorrow, and its value stands even when unclear:
  // "maybe" wins over "true". Matching is case-sensitive, so "True" is shown raw, and an empty
  // value counts as present.
  const struct {
    std::optional<Fields> fields;
    const char* line;
  } cases[] = {
      {std::nullopt, "Borrow:      --"},
      {Fields{}, "Borrow:      --"},
      {Fields{{"EASY_TO_BORROW", "1"}}, "Borrow:      ETB (Easy to Borrow)"},
      {Fields{{"easyToBorrow", "Y"}}, "Borrow:      ETB (Easy to Borrow)"},
      {Fields{{"easy_to_borrow", "N"}}, "Borrow:      HTB (Hard to Borrow)"},
      {Fields{{"easyToBorrow", "false"}}, "Borrow:      HTB (Hard to Borrow)"},
      {Fields{{"EASY_TO_BORROW", "0"}}, "Borrow:      HTB (Hard to Borrow)"},
      {Fields{{"EASY_TO_BORROW", "maybe"}, {"easyToBorrow", "true"}}, "Borrow:      maybe (raw)"},
      {Fields{{"easyToBorrow", "True"}}, "Borrow:      True (raw)"},
      {Fields{{"easy_to_borrow", ""}}, "Borrow:       (raw)"},
  };
  for (const auto& c : cases) {
    FakeBroker broker;
    broker.search_replies.emplace("X", std::vector<SymbolSearchResult>{hit("X")});
    Instrument instrument;
    instrument.additionalFields = c.fields;
    broker.instrument_replies.emplace("X", instrument);
    RecordingConsole console;
    run_lookup({"x"}, broker, console);
    // Compares the whole output, so fields the instrument leaves unset must add no lines.
    EXPECT_EQ(console.out_text, std::string("=== X ===\n") + c.line + "\n");
  }
}

}  // namespace
}  // namespace tellaro::cli
