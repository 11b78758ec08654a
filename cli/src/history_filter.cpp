/*
 * Reduces collected orders to the answer for one time range and, if asked, one account, and words
 * the failure of an account switch. collect_orders flattens each orders message into a list,
 * keeping the account the message named beside every order. history_answer then drops orders
 * outside the range, merges repeated copies, and leaves out orders of other accounts with a note.
 * The range test leans towards keeping: an order goes only when the times it carries can be read
 * and all miss the range. The two switch functions work apart from this, on account ids alone.
 */
#include "history_filter.hpp"

#include <date/date.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include "text_layout.hpp"

namespace tellaro::cli {

namespace {

// The milliseconds a time text may stand for: a text of whole seconds covers its whole second.
struct MsSpan {
  // Both ends are inclusive.
  std::int64_t first = 0;
  std::int64_t last = 0;
};

// Reads fixed-shape text from the front. A read that fails consumes nothing, so the caller may try
// another form at the same place.
class TextCursor {
 public:
  explicit TextCursor(std::string_view text) : text_(text) {}

  // Needs exactly `count` digits and has no overflow check; the calls here ask for at most four.
  std::optional<int> digits(std::size_t count) {
    if (text_.size() < count) return std::nullopt;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
      char c = text_[i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    text_.remove_prefix(count);
    return value;
  }
  // Skips one character if it is among those in `any_of`.
  bool skip(std::string_view any_of) {
    if (text_.empty() || any_of.find(text_.front()) == std::string_view::npos) return false;
    text_.remove_prefix(1);
    return true;
  }
  // The '\0' at the end of the text is neither a digit nor a sign, so callers need no separate end
  // test.
  char peek() const { return text_.empty() ? '\0' : text_.front(); }
  bool done() const { return text_.empty(); }

 private:
  std::string_view text_;
};

// "2024-07-01T14:00:00Z", "2024-07-01 14:00:00.123+02:00" and the like. A text without a zone,
// or of another shape, gives none: it cannot be placed.
std::optional<MsSpan> time_text_span(std::string_view text) {
  TextCursor in(text);
  auto year = in.digits(4);
  if (!year || !in.skip("-")) return std::nullopt;
  auto month = in.digits(2);
  if (!month || !in.skip("-")) return std::nullopt;
  auto day = in.digits(2);
  if (!day || !in.skip("Tt ")) return std::nullopt;
  auto hour = in.digits(2);
  if (!hour || !in.skip(":")) return std::nullopt;
  auto minute = in.digits(2);
  if (!minute || !in.skip(":")) return std::nullopt;
  auto second = in.digits(2);
  if (!second) return std::nullopt;
  int fraction_ms = 0;
  // The span narrows with each fraction digit: 999, 99, 9, 0. So ".5" covers 500 to 599 ms and
  // ".123" just 123; digits after the third are read and ignored.
  std::int64_t span = 999;
  if (in.skip(".,")) {
    int count = 0;
    for (; in.peek() >= '0' && in.peek() <= '9'; ++count) {
      int digit = *in.digits(1);
      if (count < 3) {
        fraction_ms = fraction_ms * 10 + digit;
        span /= 10;
      }
    }
    if (count == 0) return std::nullopt;
    // Pads to milliseconds: ".5" has given 5 and becomes 500.
    for (int i = count; i < 3; ++i) fraction_ms *= 10;
  }
  int offset_minutes = 0;
  if (!in.skip("Zz")) {
    char sign = in.peek();
    if (!in.skip("+-")) return std::nullopt;
    auto offset_hours = in.digits(2);
    // The colon is optional: "+02:00" and "+0200" read alike.
    in.skip(":");
    auto offset_rest = in.digits(2);
    if (!offset_hours || !offset_rest || *offset_hours > 23 || *offset_rest > 59) {
      return std::nullopt;
    }
    offset_minutes = (*offset_hours * 60 + *offset_rest) * (sign == '-' ? -1 : 1);
  }
  date::year_month_day ymd{date::year(*year), date::month(static_cast<unsigned>(*month)),
                           date::day(static_cast<unsigned>(*day))};
  // Trailing text, impossible dates and a leap second written as :60 all give none, which
  // order_in_range treats as a possible match.
  if (!in.done() || !ymd.ok() || *hour > 23 || *minute > 59 || *second > 59) return std::nullopt;
  std::int64_t days = date::sys_days(ymd).time_since_epoch().count();
  // Subtracting the offset gives UTC: 14:00 at +02:00 is 50400 - 7200 = 43200 seconds, or 12:00.
  std::int64_t seconds = days * 86400 + (*hour * 60 + *minute) * 60 + *second - offset_minutes * 60;
  std::int64_t first = seconds * 1000 + fraction_ms;
  return MsSpan{first, first + span};
}

// Touching ends count: a span that ends exactly at from_ms is in range.
bool overlaps(const MsSpan& span, const HistoryRange& range) {
  return span.first <= range.to_ms && span.last >= range.from_ms;
}

void add_once(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

template <class T>
void mix(std::size_t& seed, const std::optional<T>& field) {
  // An absent field mixes in a fixed value instead of being skipped, so it still changes the seed.
  std::size_t h = field ? std::hash<T>{}(*field) : 0x9e3779b9u;
  seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// Over the fields that tell versions and repeats apart; equality decides.
std::size_t repeat_hash(const Order& order) {
  std::size_t seed = 0;
  mix(seed, order.orderId);
  mix(seed, order.version);
  mix(seed, order.account);
  mix(seed, order.status);
  mix(seed, order.transactionTime);
  return seed;
}

}  // namespace

// One overlapping time is enough to keep an order, and so is having no time at all.
bool order_in_range(const Order& order, const HistoryRange& range) {
  bool carries_time = false;
  for (const auto* text : {&order.issueTime, &order.transactionTime}) {
    if (!*text || (*text)->empty()) continue;
    carries_time = true;
    auto span = time_text_span(**text);
    // An unreadable time text cannot prove the order lies outside, so it is kept.
    if (!span || overlaps(*span, range)) return true;
  }
  for (const auto* ms : {&order.createdTime, &order.modifiedTime, &order.lastFillTime}) {
    if (!*ms) continue;
    carries_time = true;
    if (overlaps(MsSpan{**ms, **ms}, range)) return true;
  }
  return !carries_time;
}

void collect_orders(update::Orders&& orders, std::vector<ArrivedOrder>& into) {
  for (std::size_t i = 0; i < orders.orders.size(); ++i) {
    // account_filled may be shorter than the order list; a missing flag means not filled.
    const bool filled = i < orders.account_filled.size() && orders.account_filled[i];
    into.push_back({orders.account_id, std::move(orders.orders[i]), filled});
  }
}

HistoryAnswer history_answer(std::vector<ArrivedOrder> collected, const HistoryRange& range,
                             const std::optional<std::string>& account) {
  // A repeat is the same order as the platform sent it, whatever its message names: an account
  // filled in from a message is set aside while copies are compared. The order keeps its first
  // place and is judged by the account a copy names (the asked one before any other), so the
  // answer does not hang on which copy came first; that copy's fill-in is what is printed.
  struct Kept {
    ArrivedOrder arrived;  // its order as sent
    std::optional<std::string> fill_in;
  };
  std::vector<Kept> unique;
  // Holds indexes, because pointers into `unique` would dangle when push_back reallocates.
  std::unordered_multimap<std::size_t, std::size_t> seen;  // hash -> index in unique
  for (ArrivedOrder& arrived : collected) {
    if (!order_in_range(arrived.order, range)) continue;
    std::optional<std::string> fill_in;
    // Has to happen before hashing and comparing, since both read the account; otherwise a filled
    // and an unfilled copy of one order would not match.
    if (arrived.account_filled) fill_in = std::exchange(arrived.order.account, std::nullopt);
    std::size_t hash = repeat_hash(arrived.order);
    auto [begin, end] = seen.equal_range(hash);
    Kept* kept = nullptr;
    for (auto it = begin; it != end && !kept; ++it) {
      // Equal hashes only nominate a candidate; the full comparison decides, so a collision cannot
      // merge different orders.
      if (unique[it->second].arrived.order == arrived.order) kept = &unique[it->second];
    }
    if (!kept) {
      seen.emplace(hash, unique.size());
      unique.push_back({std::move(arrived), std::move(fill_in)});
    } else if (!arrived.account.empty() &&
               (kept->arrived.account.empty() || (account && arrived.account == *account))) {
      // Asked for A, copies naming none, B and A in turn move the kept account from none to B to
      // A; a later B changes nothing. The fill-in moves along, so it belongs to the same copy as
      // the account.
      kept->arrived.account = std::move(arrived.account);
      kept->fill_in = std::move(fill_in);
    }
  }

  HistoryAnswer answer;
  std::vector<std::string> left_accounts;
  std::size_t left_out = 0;
  // Orders whose message named no account stay in, and without an asked account none is left out.
  for (auto& [arrived, fill_in] : unique) {
    // Judged as the state store judges an orders message: by the account it names, exactly.
    if (account && !arrived.account.empty() && arrived.account != *account) {
      ++left_out;
      add_once(left_accounts, arrived.account);
      continue;
    }
    // Restores the account set aside for the comparison.
    if (fill_in) arrived.order.account = std::move(fill_in);
    answer.orders.push_back(std::move(arrived.order));
  }
  if (left_out > 0) {
    // Orders are counted as left out only when `account` is set, so dereferencing it here is
    // valid.
    answer.note = fmt::format("Left out {} {} of {}: the history asked for is of account {}.",
                              left_out, left_out == 1 ? "order" : "orders",
                              accounts_phrase(left_accounts), shown(*account));
  }
  return answer;
}

// An empty id counts as no account named, the same as an update of another kind.
std::optional<std::string> account_named_current(const BrokerUpdate& update) {
  std::optional<std::string> named;
  if (const auto* accounts = std::get_if<update::Accounts>(&update)) {
    if (accounts->current) named = accounts->current->id;
  } else if (const auto* switched = std::get_if<update::AccountSwitched>(&update)) {
    named = switched->account_id;
  }
  if (named && named->empty()) return std::nullopt;
  return named;
}

std::optional<std::string> switch_not_taken(const std::string& asked,
                                            const std::optional<std::string>& last_word) {
  // Without a word from the platform there is nothing to contradict the switch, so silence is not
  // reported as a failure.
  if (!last_word || *last_word == asked) return std::nullopt;
  return fmt::format(
      "Failed to switch to account {}: the switch did not take: the platform names account {} "
      "current",
      shown(asked), shown(*last_word));
}

}  // namespace tellaro::cli
