/*
 * Turns a count of milliseconds into UTC date text using integer arithmetic alone, without the
 * system's calendar or time zone. The count is split into whole days and a second of the day, the
 * days become a calendar date, and the year then selects the layout. Input that cannot be written
 * gives the empty text, so callers must check for it.
 */
#include "json/epoch_text.hpp"

#include <fmt/format.h>

namespace tellaro::json {

namespace {

constexpr std::int64_t kMinYear = -262144;
constexpr std::int64_t kMaxYear = 262143;

struct CivilDate {
  std::int64_t year;
  unsigned month;
  unsigned day;
};

// Days since 1970-01-01 to the proleptic Gregorian date (H. Hinnant's civil_from_days).
CivilDate civil_from_days(std::int64_t days) {
  // Shifts day 0 to 0000-03-01. Years then start in March, which puts the leap day last, and every
  // 400-year era has 146097 days. For day 0, z is 719468, era 4, doe 135080, yoe 369, doy 306 and
  // mp 10, which gives 1 January 1970.
  const std::int64_t z = days + 719468;
  // Division truncates towards zero, so a negative z is lowered first to make it round down and
  // keep doe within 0 to 146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month, day};
}

}  // namespace

std::string format_epoch_millis(std::int64_t millis) {
  if (millis < 0 && millis % 1000 != 0) return {};
  const std::int64_t seconds = millis / 1000;
  std::int64_t days = seconds / 86400;
  std::int64_t second_of_day = seconds % 86400;
  // Moves a negative remainder into the day before: -1000 ms is second -1, which becomes second
  // 86399 of day -1, 1969-12-31T23:59:59Z.
  if (second_of_day < 0) {
    second_of_day += 86400;
    --days;
  }
  const CivilDate date = civil_from_days(days);
  if (date.year < kMinYear || date.year > kMaxYear) return {};
  if (date.year >= 0 && date.year <= 9999) {  // the usual case, without the formatter
    char text[] = "0000-00-00T00:00:00Z";
    const auto put = [&text](std::size_t at, std::size_t digits, std::int64_t value) {
      // Fills the digits from right to left, so leading zeros appear and the separators stay in
      // place.
      for (std::size_t i = at + digits; i-- > at; value /= 10) {
        text[i] = static_cast<char>('0' + value % 10);
      }
    };
    put(0, 4, date.year);
    put(5, 2, date.month);
    put(8, 2, date.day);
    put(11, 2, second_of_day / 3600);
    put(14, 2, second_of_day / 60 % 60);
    put(17, 2, second_of_day % 60);
    return std::string(text, sizeof text - 1);
  }
  std::string year;
  if (date.year > 9999) {
    year = fmt::format("+{}", date.year);
  } else if (date.year < 0) {
    // The sign is written apart so the width of four covers digits only: year -5 gives "-0005".
    year = fmt::format("-{:04}", -date.year);
  } else {
    year = fmt::format("{:04}", date.year);
  }
  return fmt::format("{}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, date.month, date.day,
                     second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
}

}  // namespace tellaro::json
