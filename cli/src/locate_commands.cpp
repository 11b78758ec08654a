/*
 * Registers the locate subcommands and carries out request, accept and decline. Parsing only
 * stores the chosen command in the shared Cli; the run functions later talk to the broker. A
 * request picks a destination, starts the update stream, empties what is already queued, issues
 * the request and then reads updates until one answers it or the deadline passes. Answers carry no
 * tie to the call that asked, so symbol and quantity pick out candidates, and LocateAccounts, fed
 * with every update on the way, rules out those of other accounts.
 */
#include "locate_commands.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "history_filter.hpp"
#include "snapshot_reports.hpp"
#include "state.hpp"
#include "text/decimal.hpp"
#include "text/escape.hpp"
#include "text/upper.hpp"
#include "text_layout.hpp"
#include "unreadable.hpp"

namespace tellaro::cli {

namespace {

// A request without a quote ends after the Status line, so an answer that brings only a status is
// still reported. Text from the platform goes through shown before it reaches the terminal.
void print_result(const ShortLocateRequest& request, Console& console) {
  console.out_line("=== Short Locate Result ===");
  console.out_line("ID:          " + shown(request.id));
  console.out_line("Symbol:      " + shown(request.symbol));
  console.out_line(fmt::format("Requested:   {} shares", request.requested_quantity));
  console.out_line(fmt::format("Status:      {}", short_locate_status_name(request.status)));
  if (const auto& quote = request.quote) {
    console.out_line(fmt::format("Available:   {} shares", quote->available_quantity));
    console.out_line("Rate/Share:  $" + fixed(quote->rate_per_share, 4));
    console.out_line("Total Cost:  $" + fixed(quote->total_cost, 2));
    console.out_line("Expires:     " + shown(quote->expires_at));
    console.out_line("");
    // The id is quoted for the shell here, not just made printable, so that the printed command
    // can be pasted and passes on the same id.
    console.out_line("To accept:  tellaro-cli locate accept " + shell_word(request.id));
    console.out_line("To decline: tellaro-cli locate decline " + shell_word(request.id));
  }
}

// An update of another request of the symbol names that request's quantity. One that names
// none (read as 0) may still be this request's: it counts.
bool answers_request(const ShortLocateRequest& request, std::string_view symbol,
                     std::int64_t quantity) {
  // Asked for 500 shares, an update with quantity 500 or 0 counts and one with 300 does not. The
  // symbol is compared without regard to ASCII case.
  return text::ascii_iequal(request.symbol, symbol) &&
         (request.requested_quantity == 0 || request.requested_quantity == quantity);
}

// Whose requests the wait has heard of: the login's other terminals may ask for the same symbol
// and quantity under another account, and their quotes come on this channel too.
class LocateAccounts {
 public:
  // Starts from what the session already knows: the current account, and the accounts named so far
  // for request ids.
  explicit LocateAccounts(const BrokerState& state)
      : own_(current_account_id(state)), named_(state.short_locate_accounts) {}

  // Until the request is made, the platform's word on the current account says whose it is.
  void hear_before_request(const BrokerUpdate& news) {
    // An update that names no current account leaves the earlier one standing. Once the request is
    // issued only hear is called, so a later switch of account does not change whose request this
    // run waits for.
    if (auto named = account_named_current(news)) own_ = std::move(named);
    hear(news);
  }
  void hear(const BrokerUpdate& news) {
    if (const auto* located = std::get_if<update::ShortLocateUpdate>(&news)) {
      note_locate_account(named_, located->request.id, located->account);
    }
  }
  // A request named for another account is another's; one named for none may be this one.
  // With no account current there is nothing to judge by.
  bool another_accounts(const ShortLocateRequest& request) const {
    // False means "not known to be another's": it is also the result when the id has no entry in
    // named_.
    if (!own_) return false;
    auto named = named_.find(request.id);
    return named != named_.end() && named->second.id != *own_;
  }
  // A message that could not be read names at most its account; one naming none may be this
  // request's quote.
  bool another_accounts(const update::Unreadable& message) const {
    return own_ && !message.account_id.empty() && message.account_id != *own_;
  }

 private:
  // The account the request is made under; empty when none is known, and then neither overload
  // rules anything out.
  std::optional<std::string> own_;
  // Keyed by request id. It is a copy of the session's map, so what this wait hears does not
  // change the session.
  std::unordered_map<std::string, update::LocateAccount> named_;
};

}  // namespace

void setup_locate(CLI::App& app, Cli& cli) {
  CLI::App* locate = app.add_subcommand("locate", "Short locate operations");
  locate->require_subcommand(1);
  setup_locate_listings(*locate, cli);

  // The options write into these objects while parsing, after this function has returned; the
  // callbacks' copies of the pointers keep them alive.
  auto request = std::make_shared<locate::Request>();
  auto quantity = std::make_shared<std::string>();
  CLI::App* sub = locate->add_subcommand("request", "Request a short locate quote");
  sub->add_option("SYMBOL", request->symbol, "Symbol to locate")->required()->type_name("");
  sub->add_option("QUANTITY", *quantity, "Quantity of shares")
      ->required()
      ->type_name("")
      ->check(CLI::Validator(
          [](std::string& text) {
            // An empty string tells CLI11 that the value is valid. Any 64-bit integer passes,
            // negative ones too; the sign is judged when the command runs.
            return text::parse_signed_decimal<std::int64_t>(text) ? std::string()
                                                                  : "not a 64-bit integer: " + text;
          },
          ""));
  sub->add_option("-d,--destination", request->destination,
                  "Destination (use 'locate destinations' to see options). If omitted, uses "
                  "first available")
      ->type_name("DESTINATION");
  sub->callback([&cli, request, quantity] {
    // Dereferenced without a test because the validator has already parsed the same text.
    request->quantity = *text::parse_signed_decimal<std::int64_t>(*quantity);
    cli.command = *request;
  });

  auto accept = std::make_shared<locate::Accept>();
  sub = locate->add_subcommand("accept", "Accept a quoted short locate");
  sub->add_option("LOCATE_ID", accept->locate_id, "Locate request ID")->required()->type_name("");
  sub->callback([&cli, accept] { cli.command = *accept; });

  auto decline = std::make_shared<locate::Decline>();
  sub = locate->add_subcommand("decline", "Decline a quoted short locate");
  sub->add_option("LOCATE_ID", decline->locate_id, "Locate request ID")->required()->type_name("");
  sub->callback([&cli, decline] { cli.command = *decline; });
}

std::string shell_word(std::string_view text) {
  auto plain = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
  };
  // Empty text must not take this way out: unquoted it would vanish from the command line, while
  // below it becomes ''.
  if (!text.empty() && std::all_of(text.begin(), text.end(), plain)) return std::string(text);
  // Control characters never reach the terminal: bash's $'...' quoting spells them as escapes
  // and still gives back the very same text.
  if (shown(text) != text) return "$'" + text::escape_controls(text, {.also = "'\\"}) + "'";
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one added
      // and the quoting reopened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

void run_locate_request(const locate::Request& args, BrokerSession& session, Console& console,
                        const Waits& waits) {
  // Checked before anything is sent. The code below each fail relies on it not returning.
  if (args.quantity <= 0) console.fail("Quantity must be a positive number.");
  std::string destination;
  if (args.destination) {
    destination = *args.destination;
  } else {
    // A list that could not be read is not an empty one.
    fail_on_unreadable(session.state, {update::Data::LocateDestinations}, console);
    if (session.state.short_locate_destinations.empty()) {
      console.fail("No short locate destinations available. Cannot submit request.");
    }
    // The first destination of the session's list is the default, and the user is told which one
    // it was.
    destination = session.state.short_locate_destinations.front();
    console.err_line("Using destination: " + shown(destination));
  }
  // The upper-case form is what is sent and what later answers are compared with.
  std::string symbol = text::to_upper_full(args.symbol);
  console.err_line(fmt::format("Requesting short locate: {} x {} shares via {}...", symbol,
                               args.quantity, shown(destination)));

  LocateAccounts accounts(session.state);
  StartedStream stream = start_update_stream(session, console);
  // What is queued before the request goes out cannot be its answer, yet an older quote for the
  // same symbol and quantity would match. These updates are therefore only heard for their
  // accounts, then dropped.
  drain_update_channel(stream.receiver,
                       [&accounts](BrokerUpdate& news) { accounts.hear_before_request(news); });
  auto issued = session.broker->short_locate_issue(symbol, args.quantity, destination);
  if (!issued) console.fail(fmt::format("Request failed: {}", issued.error().display()));

  // Fixed once, after the request was accepted, so unrelated updates do not prolong the wait.
  auto deadline = std::chrono::steady_clock::now() + waits.locate_quote;
  console.err_line("Waiting for quote (up to 30s)...");
  for (;;) {
    NextUpdate next = next_update_before(stream.receiver, deadline);
    if (std::holds_alternative<WaitTimedOut>(next)) {
      console.err_line("Timed out waiting for locate quote.");
      return;
    }
    if (std::holds_alternative<ChannelClosed>(next)) {
      console.err_line("WS disconnected.");
      return;
    }
    const BrokerUpdate& news = std::get<BrokerUpdate>(next);
    // Must come before the tests below: this very update may be the one that names the account of
    // its request, and another_accounts looks that up.
    accounts.hear(news);
    // An unreadable locate message may have been the awaited quote, so it ends the run at once
    // instead of letting the wait time out, unless it names another account.
    if (const auto* unread = unreadable_of(news, {update::Data::LocateRequests});
        unread && !accounts.another_accounts(*unread)) {
      console.fail(unreadable_line(*unread));
    }
    const auto* located = std::get_if<update::ShortLocateUpdate>(&news);
    if (located && answers_request(located->request, symbol, args.quantity) &&
        !accounts.another_accounts(located->request)) {
      // The first matching update settles the request, with or without a quote; later ones are not
      // read.
      print_result(located->request, console);
      return;
    }
  }
}

void run_locate_accept(const std::string& locate_id, Broker& broker, Console& console) {
  auto accepted = broker.short_locate_accept(locate_id);
  if (!accepted) {
    console.fail(
        fmt::format("Failed to accept locate {}: {}", locate_id, accepted.error().display()));
  }
  console.out_line(fmt::format("Locate {} accepted.", locate_id));
}

void run_locate_decline(const std::string& locate_id, Broker& broker, Console& console) {
  auto declined = broker.short_locate_decline(locate_id);
  if (!declined) {
    console.fail(
        fmt::format("Failed to decline locate {}: {}", locate_id, declined.error().display()));
  }
  console.out_line(fmt::format("Locate {} declined.", locate_id));
}

}  // namespace tellaro::cli
