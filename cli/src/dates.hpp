#pragma once

#include <date/date.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"

// Calendar dates, New York day limits and the time texts of the order-history reports.
namespace tellaro::cli {

// Reads "%Y-%m-%d" (year, month, day joined by hyphens). The failure is the reason shown to
// the user, e.g. "input is out of range" or "input contains invalid characters".
Result<date::year_month_day, std::string> parse_calendar_date(std::string_view text);

// The earliest instant of a New York local time, in epoch milliseconds; none when that local
// time does not exist.
std::optional<std::int64_t> new_york_earliest_ms(date::local_seconds local);
// 00:00:00 New York time on `day`; none unless that local time is exactly one instant.
std::optional<std::int64_t> new_york_midnight(date::year_month_day day);
// Today's calendar date in New York at `now`.
date::year_month_day new_york_date(std::chrono::system_clock::time_point now);

std::int64_t epoch_ms(std::chrono::system_clock::time_point now);

// "2024-07-05 03:59:59.999 UTC" (the milliseconds only when not zero); the empty text outside
// the representable dates.
std::string format_utc_ms(std::int64_t ms);
// New York date, time and zone abbreviation: "2024-01-15 00:00:00 EST".
std::string format_new_york(std::int64_t ms);
// Local date and time with the fraction of the second in 3, 6 or 9 digits (none when zero)
// and the offset from UTC: "2024-01-15 10:30:00.123 -05:00". Reads TZ afresh.
std::string format_local_time(std::chrono::system_clock::time_point now);

}  // namespace tellaro::cli
