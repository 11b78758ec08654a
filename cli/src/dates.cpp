/*
 * Turns date text into checked calendar dates, converts between New York local time and epoch
 * milliseconds, and formats instants for display. Parsing runs a small cursor over the text; the
 * first read that fails stores its reason, and the parser returns that reason as its error. The
 * New York functions share one zone pointer, looked up on first use. Conversions to a coarser unit
 * use floor, so instants before 1970 come out right too.
 */
#include "dates.hpp"

#include <date/tz.h>
#include <fmt/format.h>
#include <time.h>

#include <cstdlib>
#include <limits>

namespace tellaro::cli {

namespace {

using std::chrono::milliseconds;

constexpr std::string_view kOutOfRange = "input is out of range";
constexpr std::string_view kInvalid = "input contains invalid characters";
constexpr std::string_view kTooShort = "premature end of input";
constexpr std::string_view kTooLong = "trailing input";

// Cursor over the date text. An unsigned year has one to four digits, a signed one any number;
// month and day one or two.
struct DateReader {
  std::string_view rest;
  // Set by fail() alone; parse_calendar_date dereferences it only after a read has reported
  // failure.
  std::optional<std::string_view> failure;

  // Takes up to `max` digits and stops quietly at the first other character, which is left for the
  // next read to judge.
  std::optional<std::int64_t> digits(std::size_t max) {
    if (rest.empty()) return fail(kTooShort);
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < rest.size() && i < max; ++i) {
      char c = rest[i];
      if (c < '0' || c > '9') break;
      // Tested before the multiplication, because signed overflow would be undefined: value * 10 +
      // digit fits exactly when value is at most (max - digit) / 10.
      if (value > (std::numeric_limits<std::int64_t>::max() - (c - '0')) / 10) {
        return fail(kOutOfRange);
      }
      value = value * 10 + (c - '0');
    }
    if (i == 0) return fail(kInvalid);
    rest.remove_prefix(i);
    return value;
  }

  std::optional<std::int64_t> year() {
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '+')) {
      bool negative = rest[0] == '-';
      rest.remove_prefix(1);
      auto value = digits(std::numeric_limits<std::size_t>::max());
      if (!value) return std::nullopt;
      // Negating cannot overflow, since digits() yields no negative value.
      return negative ? -*value : *value;
    }
    // "20240-01-01" stops after 2024, and the hyphen expected next meets a 0: invalid characters.
    // "+20240-01-01" reads the whole year.
    return digits(4);
  }

  std::optional<std::int64_t> two_digits() { return digits(2); }

  bool literal(char c) {
    // The comma runs fail() for its stored reason and then yields false.
    if (rest.empty()) return fail(kTooShort), false;
    if (rest[0] != c) return fail(kInvalid), false;
    rest.remove_prefix(1);
    return true;
  }

  std::nullopt_t fail(std::string_view reason) {
    failure = reason;
    return std::nullopt;
  }
};

const date::time_zone* new_york_zone() {
  static const date::time_zone* zone = date::locate_zone("America/New_York");
  return zone;
}

std::int64_t to_ms(date::sys_seconds instant) {
  return std::chrono::duration_cast<milliseconds>(instant.time_since_epoch()).count();
}

bool in_date_range(std::int64_t ms) {
  using date::sys_days;
  static const std::int64_t lowest = to_ms(sys_days(date::year::min() / 1 / 1));
  // The added milliseconds reach 23:59:59.999 of the last day, so that whole day counts as in
  // range.
  static const std::int64_t highest = to_ms(sys_days(date::year::max() / 12 / 31)) + 86'399'999;
  return ms >= lowest && ms <= highest;
}

date::sys_time<milliseconds> from_ms(std::int64_t ms) {
  return date::sys_time<milliseconds>(milliseconds(ms));
}

}  // namespace

Result<date::year_month_day, std::string> parse_calendar_date(std::string_view text) {
  DateReader reader{text, std::nullopt};
  auto failed = [&] { return std::string(*reader.failure); };
  auto year = reader.year();
  if (!year) return failed();
  // A value that no date can hold is refused as soon as it is read.
  if (*year < date::year::min().operator int() || *year > date::year::max().operator int()) {
    return std::string(kOutOfRange);
  }
  if (!reader.literal('-')) return failed();
  auto month = reader.two_digits();
  if (!month) return failed();
  if (*month < 1 || *month > 12) return std::string(kOutOfRange);
  if (!reader.literal('-')) return failed();
  auto day = reader.two_digits();
  if (!day) return failed();
  if (*day < 1 || *day > 31) return std::string(kOutOfRange);
  if (!reader.rest.empty()) return std::string(kTooLong);
  // The range checks above make these narrowing casts lossless.
  date::year_month_day ymd{date::year(static_cast<int>(*year)),
                           date::month(static_cast<unsigned>(*month)),
                           date::day(static_cast<unsigned>(*day))};
  // Catches days that their month lacks: 2023-02-29 passes the 1 to 31 check and is refused here.
  if (!ymd.ok()) return std::string(kOutOfRange);
  return ymd;
}

// A local time skipped by the spring change gives none: 2024-03-10 02:30. One repeated in autumn,
// 2024-11-03 01:30, takes the first offset, -04:00, and so becomes 05:30 UTC.
std::optional<std::int64_t> new_york_earliest_ms(date::local_seconds local) {
  auto info = new_york_zone()->get_info(local);
  if (info.result == date::local_info::nonexistent) return std::nullopt;
  // For a repeated local time `first` is the offset in force before the change: the earlier.
  return to_ms(date::sys_seconds(local.time_since_epoch()) - info.first.offset);
}

std::optional<std::int64_t> new_york_midnight(date::year_month_day day) {
  date::local_seconds local(date::local_days(day).time_since_epoch());
  auto info = new_york_zone()->get_info(local);
  // Stricter than new_york_earliest_ms: a repeated midnight is refused as well as a skipped one.
  if (info.result != date::local_info::unique) return std::nullopt;
  return to_ms(date::sys_seconds(local.time_since_epoch()) - info.first.offset);
}

date::year_month_day new_york_date(std::chrono::system_clock::time_point now) {
  date::zoned_time<std::chrono::seconds> zoned(new_york_zone(),
                                               std::chrono::floor<std::chrono::seconds>(now));
  return date::year_month_day(date::floor<date::days>(zoned.get_local_time()));
}

std::int64_t epoch_ms(std::chrono::system_clock::time_point now) {
  return std::chrono::floor<milliseconds>(now.time_since_epoch()).count();
}

std::string format_utc_ms(std::int64_t ms) {
  if (!in_date_range(ms)) return "";
  auto instant = from_ms(ms);
  // Floor keeps the fraction between 0 and 999 even for negative input: -1 gives 1969-12-31
  // 23:59:59.999, where truncation would leave a negative fraction.
  auto seconds = date::floor<std::chrono::seconds>(instant);
  std::string text = date::format("%Y-%m-%d %H:%M:%S", seconds);
  auto fraction = (instant - seconds).count();
  if (fraction != 0) text += fmt::format(".{:03}", fraction);
  return text + " UTC";
}

std::string format_new_york(std::int64_t ms) {
  auto seconds = date::floor<std::chrono::seconds>(from_ms(ms));
  date::zoned_time<std::chrono::seconds> zoned(new_york_zone(), seconds);
  return date::format("%Y-%m-%d %H:%M:%S %Z", zoned);
}

std::string format_local_time(std::chrono::system_clock::time_point now) {
  using std::chrono::nanoseconds;
  auto seconds = std::chrono::floor<std::chrono::seconds>(now);
  auto nanos = std::chrono::duration_cast<nanoseconds>(now - seconds).count();
  time_t t = std::chrono::system_clock::to_time_t(seconds);
  struct tm local {};
  // localtime_r need not reread TZ by itself, so tzset comes first.
  tzset();
  localtime_r(&t, &local);
  std::string text =
      fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  if (nanos != 0) {
    // The shortest form that loses nothing wins: 120,000,000 ns prints .120, 120,500,000 prints
    // .120500.
    if (nanos % 1'000'000 == 0) {
      text += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      text += fmt::format(".{:06}", nanos / 1'000);
    } else {
      text += fmt::format(".{:09}", nanos);
    }
  }
  long offset = local.tm_gmtoff;
  char sign = offset < 0 ? '-' : '+';
  // Split without its sign, or both parts would come out negative: -18000 seconds gives "-05:00",
  // 19800 gives "+05:30".
  long magnitude = offset < 0 ? -offset : offset;
  text += fmt::format(" {}{:02}:{:02}", sign, magnitude / 3600, magnitude % 3600 / 60);
  return text;
}

}  // namespace tellaro::cli
