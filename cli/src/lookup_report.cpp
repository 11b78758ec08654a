/*
 * Prints a block for each symbol asked, built from two broker calls: a symbol search for the
 * heading and descriptive lines, then the instrument details for borrow status and trading
 * increments. Each failure ends only its own symbol's block, so the loop goes on.
 */
#include "lookup_report.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <memory>

#include "text/upper.hpp"
#include "text_layout.hpp"

namespace tellaro::cli {

namespace {

// The first key present decides, even if its value is not understood: EASY_TO_BORROW=maybe prints
// "maybe (raw)" although easyToBorrow=true may follow. Values are compared exactly, so "True" is
// shown raw too. The dashes mean that none of the keys was there.
std::string borrow_line(const Instrument& instrument) {
  if (instrument.additionalFields) {
    const auto& fields = *instrument.additionalFields;
    for (const char* key : {"EASY_TO_BORROW", "easyToBorrow", "easy_to_borrow"}) {
      auto found = fields.find(key);
      if (found == fields.end()) continue;
      const std::string& value = found->second;
      if (value == "true" || value == "1" || value == "Y")
        return "Borrow:      ETB (Easy to Borrow)";
      if (value == "false" || value == "0" || value == "N")
        return "Borrow:      HTB (Hard to Borrow)";
      return fmt::format("Borrow:      {} (raw)", shown(value));
    }
  }
  return "Borrow:      --";
}

void print_symbol(const std::string& typed, Broker& broker, Console& console) {
  std::string query = text::to_upper_full(typed);
  auto results = broker.search_symbols(query);
  if (!results) {
    console.err_line(
        fmt::format("Symbol search failed for '{}': {}", query, results.error().display()));
    return;
  }
  if (results->empty()) {
    console.err_line(fmt::format("No results for '{}'", query));
    return;
  }
  // Only the first search result is used, and only for these lines. The details below are asked
  // for by the typed symbol in upper case, not by the name found.
  const SymbolSearchResult& first = results->front();
  console.out_line(fmt::format("=== {} ===", shown(first.name ? *first.name : query)));
  if (first.description) console.out_line("Description: " + shown(*first.description));
  if (first.type) console.out_line("Type:        " + shown(*first.type));
  if (first.exchange) console.out_line("Exchange:    " + shown(*first.exchange));

  // The search lines are already printed by now and stay when this call fails.
  auto instrument = broker.instrument_info(query);
  if (!instrument) {
    console.err_line(
        fmt::format("Instrument info failed for '{}': {}", query, instrument.error().display()));
    return;
  }
  console.out_line(borrow_line(*instrument));
  if (instrument->quantityIncrement) {
    console.out_line("Qty Incr:    " + plain_number(*instrument->quantityIncrement));
  }
  if (instrument->priceIncrement) {
    console.out_line("Price Incr:  " + plain_number(*instrument->priceIncrement));
  }
  if (instrument->multiplier) {
    console.out_line("Multiplier:  " + plain_number(*instrument->multiplier));
  }
  // An absent value prints no line, which keeps "unknown" apart from "No".
  if (instrument->open)
    console.out_line(*instrument->open ? "Market Open: Yes" : "Market Open: No");
}

}  // namespace

void setup_lookup(CLI::App& app, Cli& cli) {
  auto lookup = std::make_shared<command::Lookup>();
  CLI::App* sub = app.add_subcommand(
      "lookup", "Look up a symbol and show instrument info (including ETB/HTB borrow status)");
  sub->add_option("SYMBOLS", lookup->symbols, "Symbol(s) to look up")->required()->type_name("");
  sub->callback([&cli, lookup] { cli.command = *lookup; });
}

void run_lookup(const std::vector<std::string>& symbols, Broker& broker, Console& console) {
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    // The blank line separates blocks and is printed even when the symbol before it failed.
    if (i > 0) console.out_line("");
    print_symbol(symbols[i], broker, console);
  }
}

}  // namespace tellaro::cli
