/*
 * Turns the requested dates into a millisecond range, asks the broker for the orders in it and
 * prints what arrives. The orders do not come back from the call but as updates on the stream, so
 * the stream is started and drained first, and updates are then gathered until the wait ends. Only
 * after that are the switch of account checked, the orders filtered to the range and account,
 * sorted and written out. Progress and notes go to standard error, the report to standard output.
 */
#include "order_history.hpp"

#include <fmt/format.h>

#include <CLI/CLI.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dates.hpp"
#include "history_filter.hpp"
#include "order_output.hpp"
#include "unreadable.hpp"

namespace tellaro::cli {

namespace {

// Uses the exit code that main gives internal errors, unlike the 1 of a mistyped date.
RunEnd broken_midnight() { return RunEnd{101, "failed to compute midnight ET"}; }

Result<std::int64_t, RunEnd> from_limit(const std::string& text) {
  auto day = parse_calendar_date(text);
  if (!day) {
    return RunEnd{1, fmt::format("Invalid date '{}': {} (expected YYYY-MM-DD)", text, day.error())};
  }
  // The start of the day on New York clocks: 2024-01-15 becomes 05:00 UTC, 1705294800000.
  auto ms = new_york_earliest_ms(date::local_seconds(date::local_days(*day).time_since_epoch()));
  if (!ms) return RunEnd{1, fmt::format("Failed to convert date '{}' to ET", text)};
  return *ms;
}

Result<std::int64_t, RunEnd> to_limit(const std::string& text, std::int64_t now_ms) {
  auto day = parse_calendar_date(text);
  if (!day) return RunEnd{1, fmt::format("Invalid date '{}': {}", text, day.error())};
  // 23:59:59 is added to the local date before the conversion, so the limit is a clock time and
  // stays right on days of 23 or 25 hours.
  auto last_second = date::local_days(*day) + std::chrono::seconds(23 * 3600 + 59 * 60 + 59);
  auto ms = new_york_earliest_ms(date::local_seconds(last_second.time_since_epoch()));
  // The 999 takes in the whole last second, as both limits are in milliseconds: 2024-01-15 ends at
  // 1705381199999. If the time cannot be converted, the range ends now, whereas from_limit reports
  // an error.
  return ms ? *ms + 999 : now_ms;
}

}  // namespace

void setup_order_history(CLI::App& app, Cli& cli) {
  auto args = std::make_shared<command::OrderHistory>();
  CLI::App* sub = app.add_subcommand("order-history", "Dump order history for a date range");
  sub->add_option("-a,--account", args->account,
                  "Account ID (if omitted, uses the default from config)")
      ->type_name("ACCOUNT");
  sub->add_option("-f,--from", args->from, "Start date (YYYY-MM-DD). Defaults to today")
      ->type_name("FROM");
  sub->add_option("-t,--to", args->to, "End date (YYYY-MM-DD). Defaults to today")->type_name("TO");
  sub->add_option("-o,--output", args->output, "Output format: table (default), csv, json")
      ->type_name("OUTPUT")
      ->capture_default_str();
  sub->callback([&cli, args] { cli.command = *args; });
}

Result<std::int64_t, RunEnd> new_york_midnight_today(std::chrono::system_clock::time_point now) {
  auto ms = new_york_midnight(new_york_date(now));
  if (!ms) return broken_midnight();
  return *ms;
}

Result<HistoryRange, RunEnd> history_range(const command::OrderHistory& args,
                                           std::chrono::system_clock::time_point now) {
  // Without an end date the range stops at this moment, taken from the same clock reading as the
  // default start.
  std::int64_t now_ms = epoch_ms(now);
  auto from = args.from ? from_limit(*args.from) : new_york_midnight_today(now);
  if (!from) return std::move(from).error();
  auto to = args.to ? to_limit(*args.to, now_ms) : Result<std::int64_t, RunEnd>(now_ms);
  if (!to) return std::move(to).error();
  return HistoryRange{*from, *to};
}

void run_order_history(const command::OrderHistory& args, BrokerSession& session, Console& console,
                       const Waits& waits) {
  // The history request below carries no account, so the switch has to come before it.
  if (args.account) {
    auto switched = session.broker->switch_account(*args.account);
    if (!switched) {
      console.fail(fmt::format("Failed to switch to account {}: {}", *args.account,
                               switched.error().display()));
    }
    console.err_line(fmt::format("Switched to account {}", *args.account));
  }
  auto range = history_range(args, std::chrono::system_clock::now());
  if (!range) {
    console.err_line(range.error().message);
    console.exit(range.error().code);
  }
  console.err_line(fmt::format("Requesting order history: {} to {} (ET)",
                               format_utc_ms(range->from_ms), format_utc_ms(range->to_ms)));

  // After a switch, the platform's word on which account is current decides whether it took:
  // the last one that comes, from the switch on, until the wait ends. It often answers at once,
  // so the updates the drain empties count too.
  std::optional<std::string> last_word;
  auto hear = [&](const BrokerUpdate& update) {
    if (auto named = account_named_current(update)) last_word = std::move(named);
  };
  StartedStream stream = start_update_stream(session, console);
  // Orders queued before the request are dropped here; only the word on the current account is
  // kept from them.
  drain_update_channel(stream.receiver, hear);
  auto sent = session.broker->order_history(range->from_ms, range->to_ms);
  if (!sent) console.fail(fmt::format("Request failed: {}", sent.error().display()));

  std::vector<ArrivedOrder> arrived;
  HistoryWait wait(stream.receiver, std::chrono::steady_clock::now() + waits.order_history,
                   waits.in_flight_cap);
  for (;;) {
    NextUpdate next = wait.next();
    // Only a channel closed with a reason for the loss fails the run. One closed without it falls
    // through to the break below, and the orders gathered so far are printed.
    if (auto* closed = std::get_if<ChannelClosed>(&next); closed && closed->lost) {
      console.fail(broken_off_line("Order history", arrived.size(), *closed->lost));
    }
    // A cut wait may have left orders out, so the run fails with the count received rather than
    // print a partial history as if it were whole.
    if (auto* cut = std::get_if<WaitCut>(&next)) {
      console.fail(cut_off_line("Order history", arrived.size(), cut->why));
    }
    auto* update = std::get_if<BrokerUpdate>(&next);
    if (!update) break;
    // Whose orders it held cannot be read either, so it may be the history's, of any account.
    if (const auto* unread = unreadable_of(*update, {update::Data::Orders})) {
      console.fail(unreadable_line(*unread));
    }
    // Has to precede the collecting, which moves the orders out of the update.
    hear(*update);
    if (auto* orders = std::get_if<update::Orders>(update)) {
      collect_orders(std::move(*orders), arrived);
    }
  }
  if (args.account) {
    // Judged only now, since a later update could still have named the asked account. Nothing has
    // been printed as a result yet.
    if (auto refused = switch_not_taken(*args.account, last_word)) console.fail(*refused);
  }

  // The history asked for is that account's, or without --account the current one's: live
  // updates and other terminals' answers of the login's other accounts are not it.
  auto answer = history_answer(std::move(arrived), *range,
                               args.account ? args.account : current_account_id(session.state));
  if (answer.note) console.err_line(*answer.note);
  std::vector<Order> collected = std::move(answer.orders);

  if (collected.empty()) {
    console.err_line("No orders found for the specified date range.");
    return;
  }
  // Orders with equal time texts keep their order of arrival.
  sort_by_order_time(collected);
  console.err_line(fmt::format("{} orders found.", collected.size()));
  // Any value other than exactly "json" or "csv", "JSON" for instance, gives the table.
  if (args.output == "json") {
    console.out_exact(orders_json(collected));
  } else if (args.output == "csv") {
    console.out_exact(orders_csv(collected));
  } else {
    console.out_lines(orders_table(collected));
  }
}

}  // namespace tellaro::cli
