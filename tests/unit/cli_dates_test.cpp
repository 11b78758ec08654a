#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "dates.hpp"
#include "order_history.hpp"

namespace tellaro::cli {
namespace {

using std::chrono::system_clock;

// Epoch milliseconds of a UTC date and time.
std::int64_t utc_ms(int y, unsigned m, unsigned d, int hh, int mm, int ss, int ms = 0) {
  auto day = date::sys_days(date::year(y) / m / d);
  auto t = day + std::chrono::hours(hh) + std::chrono::minutes(mm) + std::chrono::seconds(ss) +
           std::chrono::milliseconds(ms);
  return t.time_since_epoch().count();
}

system_clock::time_point at_ms(std::int64_t ms) {
  return system_clock::time_point(std::chrono::milliseconds(ms));
}

class ScopedTz {
 public:
  explicit ScopedTz(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    if (old_) {
      setenv("TZ", old_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

TEST(Dates, ParseCalendarDateGivesTheDateOrTheReason) {
  const struct {
    const char* text;
    const char* reason;  // nullptr: accepted
  } cases[] = {
      {"2024-01-15", nullptr},
      {"2024-1-5", nullptr},
      {"+2024-01-15", nullptr},
      {"2024-02-29", nullptr},
      {"2024-02-30", "input is out of range"},
      {"2023-02-29", "input is out of range"},
      {"2024-13-01", "input is out of range"},
      {"2024-00-10", "input is out of range"},
      {"2024-01-32", "input is out of range"},
      {"+99999999999999999999-01-01", "input is out of range"},
      {"+40000-01-01", "input is out of range"},
      {"-", "premature end of input"},
      {"15/01/2024", "input contains invalid characters"},
      {"2024/01/15", "input contains invalid characters"},
      {"20240-01-15", "input contains invalid characters"},
      {"x", "input contains invalid characters"},
      {" 2024-01-15", "input contains invalid characters"},
      {"", "premature end of input"},
      {"2024-01", "premature end of input"},
      {"2024-01-", "premature end of input"},
      {"2024-01-15x", "trailing input"},
      {"2024-01-155", "trailing input"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_calendar_date(c.text);
    if (c.reason) {
      ASSERT_FALSE(parsed) << c.text;
      EXPECT_EQ(parsed.error(), c.reason) << c.text;
    } else {
      EXPECT_TRUE(parsed) << c.text << ": " << (parsed ? "" : parsed.error());
    }
  }
  EXPECT_EQ(*parse_calendar_date("2024-1-5"), date::year(2024) / 1 / 5);
}

TEST(Dates, NewYorkLocalTimesAcrossDaylightSaving) {
  using date::local_days;
  auto local = [](date::year_month_day day, int hh, int mm) {
    return date::local_seconds(local_days(day).time_since_epoch()) + std::chrono::hours(hh) +
           std::chrono::minutes(mm);
  };
  EXPECT_EQ(new_york_midnight(date::year(2024) / 1 / 15), utc_ms(2024, 1, 15, 5, 0, 0));
  EXPECT_EQ(new_york_midnight(date::year(2024) / 7 / 4), utc_ms(2024, 7, 4, 4, 0, 0));
  EXPECT_EQ(new_york_midnight(date::year(2024) / 3 / 10), utc_ms(2024, 3, 10, 5, 0, 0));
  EXPECT_EQ(new_york_midnight(date::year(2024) / 11 / 3), utc_ms(2024, 11, 3, 4, 0, 0));
  // 01:30 comes twice on 2024-11-03: the earlier is still daylight time.
  EXPECT_EQ(new_york_earliest_ms(local(date::year(2024) / 11 / 3, 1, 30)),
            utc_ms(2024, 11, 3, 5, 30, 0));
  // 02:30 never happens on 2024-03-10.
  EXPECT_EQ(new_york_earliest_ms(local(date::year(2024) / 3 / 10, 2, 30)), std::nullopt);
}

TEST(Dates, HistoryRangeFromTypedDates) {
  const auto now = at_ms(utc_ms(2024, 8, 1, 12, 0, 0, 250));
  const struct {
    std::optional<std::string> from, to;
    std::int64_t from_ms, to_ms;
  } cases[] = {
      {"2024-01-15", "2024-07-04", utc_ms(2024, 1, 15, 5, 0, 0),
       utc_ms(2024, 7, 5, 3, 59, 59, 999)},
      {"2024-11-03", "2024-11-03", utc_ms(2024, 11, 3, 4, 0, 0),
       utc_ms(2024, 11, 4, 4, 59, 59, 999)},
      {"2024-03-10", "2024-03-10", utc_ms(2024, 3, 10, 5, 0, 0),
       utc_ms(2024, 3, 11, 3, 59, 59, 999)},
      // Reversed ranges go out unchanged; a missing `to` is now.
      {"2024-09-01", std::nullopt, utc_ms(2024, 9, 1, 4, 0, 0), utc_ms(2024, 8, 1, 12, 0, 0, 250)},
  };
  for (const auto& c : cases) {
    command::OrderHistory args;
    args.from = c.from;
    args.to = c.to;
    auto range = history_range(args, now);
    ASSERT_TRUE(range) << range.error().message;
    EXPECT_EQ(range->from_ms, c.from_ms) << *c.from;
    EXPECT_EQ(range->to_ms, c.to_ms) << *c.from;
  }
}

TEST(Dates, DefaultRangeStartsAtNewYorkMidnightOfTheNewYorkDate) {
  // 04:30 UTC on 2024-03-10 is still the evening of 2024-03-09 in New York, while Tokyo is
  // already on the 10th: the New York date decides.
  ScopedTz tokyo("Asia/Tokyo");
  const auto now = at_ms(utc_ms(2024, 3, 10, 4, 30, 0, 7));
  auto range = history_range(command::OrderHistory{}, now);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->from_ms, utc_ms(2024, 3, 9, 5, 0, 0));
  EXPECT_EQ(range->to_ms, utc_ms(2024, 3, 10, 4, 30, 0, 7));
  EXPECT_EQ(*new_york_midnight_today(now), range->from_ms);
}

TEST(Dates, HistoryRangeRefusals) {
  const auto now = system_clock::now();
  const struct {
    std::optional<std::string> from, to;
    const char* message;
  } cases[] = {
      {"2024-02-30", std::nullopt,
       "Invalid date '2024-02-30': input is out of range (expected YYYY-MM-DD)"},
      {"15/01/2024", "2024-01-01",
       "Invalid date '15/01/2024': input contains invalid characters (expected YYYY-MM-DD)"},
      {std::nullopt, "2024-02-30", "Invalid date '2024-02-30': input is out of range"},
      {"2024-01-01", "15/01/2024", "Invalid date '15/01/2024': input contains invalid characters"},
  };
  for (const auto& c : cases) {
    command::OrderHistory args;
    args.from = c.from;
    args.to = c.to;
    auto range = history_range(args, now);
    ASSERT_FALSE(range) << c.message;
    EXPECT_EQ(range.error().code, 1);
    EXPECT_EQ(range.error().message, c.message);
  }
}

TEST(Dates, TimeTexts) {
  EXPECT_EQ(format_utc_ms(utc_ms(2024, 1, 15, 5, 0, 0)), "2024-01-15 05:00:00 UTC");
  EXPECT_EQ(format_utc_ms(utc_ms(2024, 7, 5, 3, 59, 59, 999)), "2024-07-05 03:59:59.999 UTC");
  EXPECT_EQ(format_utc_ms(utc_ms(2024, 7, 5, 3, 59, 59, 10)), "2024-07-05 03:59:59.010 UTC");
  EXPECT_EQ(format_utc_ms(-1), "1969-12-31 23:59:59.999 UTC");
  EXPECT_EQ(format_utc_ms(std::numeric_limits<std::int64_t>::max()), "");
  EXPECT_EQ(format_utc_ms(std::numeric_limits<std::int64_t>::min()), "");

  EXPECT_EQ(format_new_york(utc_ms(2024, 1, 15, 5, 0, 0)), "2024-01-15 00:00:00 EST");
  EXPECT_EQ(format_new_york(utc_ms(2024, 7, 4, 4, 0, 0)), "2024-07-04 00:00:00 EDT");
}

TEST(Dates, LocalTimeFollowsTz) {
  const auto base = at_ms(utc_ms(2024, 1, 15, 15, 30, 0));
  const struct {
    const char* tz;
    system_clock::duration fraction;
    const char* text;
  } cases[] = {
      {"UTC", {}, "2024-01-15 15:30:00 +00:00"},
      {"America/New_York", std::chrono::milliseconds(120), "2024-01-15 10:30:00.120 -05:00"},
      {"Asia/Kolkata", std::chrono::microseconds(1), "2024-01-15 21:00:00.000001 +05:30"},
      {"America/St_Johns", std::chrono::nanoseconds(123456789),
       "2024-01-15 12:00:00.123456789 -03:30"},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(format_local_time(base + c.fraction), c.text);
  }
}

}  // namespace
}  // namespace tellaro::cli
