#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "broker.hpp"
#include "cli.hpp"
#include "console.hpp"
#include "update_stream.hpp"

namespace CLI {
class App;
}

namespace tellaro::cli {

void setup_order_history(CLI::App& app, Cli& cli);

struct HistoryRange {
  std::int64_t from_ms = 0;
  std::int64_t to_ms = 0;
};

// Why a run ends early: the exit code and the one line for standard error.
struct RunEnd {
  int code = 1;
  std::string message;
};

// The requested dates as New York day limits; without dates, New York midnight of today (in
// New York) up to `now`.
Result<HistoryRange, RunEnd> history_range(const command::OrderHistory& args,
                                           std::chrono::system_clock::time_point now);

// New York midnight of today's New York date; a zone that breaks this is an internal failure.
Result<std::int64_t, RunEnd> new_york_midnight_today(std::chrono::system_clock::time_point now);

// Switches account when asked, requests the range, collects every orders update until the
// deadline and prints its answer (history_filter.hpp) sorted by time as a table, CSV or JSON.
void run_order_history(const command::OrderHistory& args, BrokerSession& session, Console& console,
                       const Waits& waits);

}  // namespace tellaro::cli
