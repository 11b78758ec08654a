/*
 * Folds a stream of broker updates into one BrokerState and answers questions about the accounts
 * in it. apply_update picks the apply overload for the update's type. The current account decides
 * what is shown: orders and positions of other accounts are dropped, while metrics are cached per
 * named account so that a switch can show them at once. Lists that name an account before any is
 * current wait in the pending maps until an accounts update makes that account current. The
 * account checks near the end only read the state and refuse with an error.
 */
#include "state.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "debug.hpp"
#include "debug_format.hpp"
#include "text/escape.hpp"

namespace tellaro {

namespace df = debug_format;

namespace {

template <class... Args>
void log(fmt::format_string<Args...> format, Args&&... args) {
  // Skips only the formatting and escaping: the callers' arguments, such as the additional fields
  // joined for an instrument, are evaluated even with the switch off.
  if (!debug_enabled()) return;
  // The texts in these lines come from the server; the templates hold no control characters.
  write_stderr_line(text::escape_controls(fmt::format(format, std::forward<Args>(args)...)));
}

std::string flag(bool value) { return value ? "true" : "false"; }

// An id matches the current view when there is no current account, or when it is non-empty
// and equal to the current account's id.
bool matches_current(const BrokerState& state, const std::string& account_id) {
  if (!state.current_account) return true;
  return !account_id.empty() && account_id == state.current_account->id;
}

// Gives a position without a symbol that of the first instrument with its instrument id. This runs
// only as positions are taken in, so an instrument arriving later does not reach positions already
// stored.
void fill_missing_symbols(const BrokerState& state, std::vector<Position>& positions) {
  for (auto& position : positions) {
    if (position.symbol || !position.positionKey || !position.positionKey->instrumentId) continue;
    const std::string& instrument_id = *position.positionKey->instrumentId;
    for (const auto& instrument : state.instruments) {
      if (instrument.id && *instrument.id == instrument_id) {
        position.symbol = instrument.symbol;
        break;
      }
    }
  }
}

void apply(BrokerState& state, update::Accounts&& u) {
  std::optional<std::string> old_id = current_account_id(state);
  std::optional<std::string> new_id;
  if (u.current) new_id = u.current->id;
  log("[state] ACCOUNTS: old_current={} new_current={} available={}", df::optional_text(old_id),
      df::optional_text(new_id), u.accounts.size());
  // The comparison must use the ids read above, before the new account is stored. On a change,
  // what belonged to the old account goes and cached metrics stand in until fresh ones arrive;
  // with the same id, metrics, positions and orders stay.
  if (old_id != new_id) {
    state.metrics.reset();
    if (new_id) {
      auto cached = state.metrics_by_account.find(*new_id);
      if (cached != state.metrics_by_account.end()) state.metrics = cached->second;
    }
    state.positions.clear();
    state.orders.clear();
    log("[state] Account changed \u2014 metrics_cached={}", flag(state.metrics.has_value()));
  }
  state.current_account = std::move(u.current);
  state.accounts = std::move(u.accounts);
  if (!state.current_account) return;
  const std::string id = state.current_account->id;
  // This must follow the clearing above, which would otherwise wipe the lists just released.
  // Symbols are filled now because instruments may have arrived while the positions waited.
  if (auto held = state.pending_positions.find(id); held != state.pending_positions.end()) {
    std::vector<Position> positions = std::move(held->second);
    state.pending_positions.erase(held);
    fill_missing_symbols(state, positions);
    log("[state] Applying {} buffered positions for account {}", positions.size(), id);
    state.positions = std::move(positions);
  }
  if (auto held = state.pending_orders.find(id); held != state.pending_orders.end()) {
    std::vector<Order> orders = std::move(held->second);
    state.pending_orders.erase(held);
    log("[state] Applying {} buffered orders for account {}", orders.size(), id);
    state.orders = std::move(orders);
  }
}

void apply(BrokerState& state, update::AccountSwitched&& u) {
  std::optional<std::string> old_id = current_account_id(state);
  log("[state] ACCOUNT_SWITCHED: old={} new={}", df::optional_text(old_id), u.account_id);
  const Account* found = nullptr;
  for (const auto& account : state.accounts) {
    if (account.id == u.account_id) {
      found = &account;
      break;
    }
  }
  // Only the id arrives, so an account missing from the list cannot be shown, and the state stays
  // as it was.
  if (!found) {
    log("[state] ACCOUNT_SWITCHED: account {} not found in accounts list", u.account_id);
    return;
  }
  bool same = old_id && *old_id == u.account_id;
  state.current_account = *found;
  // Metrics are taken from the cache even when the account is unchanged, whereas positions and
  // orders are cleared only on a real change.
  state.metrics.reset();
  if (auto cached = state.metrics_by_account.find(u.account_id);
      cached != state.metrics_by_account.end()) {
    state.metrics = cached->second;
  }
  if (!same) {
    state.positions.clear();
    state.orders.clear();
  }
  log("[state] Switched to account {}, same={}, metrics_cached={}", u.account_id, flag(same),
      flag(state.metrics.has_value()));
}

void apply(BrokerState& state, update::AccountMetrics&& u) {
  bool matches = matches_current(state, u.account_id);
  log("[state] ACCOUNT_METRICS accountId={} current={} matches={}", df::quoted(u.account_id),
      df::optional_text(current_account_id(state)), flag(matches));
  // The cache takes its copy before the move below, and does so for accounts out of view too, so
  // that a later switch finds their metrics.
  if (!u.account_id.empty()) state.metrics_by_account[u.account_id] = u.metrics;
  if (matches) {
    log("[state] Metrics values: equity={} bp={} openPl={} dayRpl={}",
        df::optional_number(u.metrics.equity), df::optional_number(u.metrics.stockBuyingPower),
        df::optional_number(u.metrics.openPl), df::optional_number(u.metrics.dayClosedPl));
    state.metrics = std::move(u.metrics);
  }
}

// Orders and positions follow one rule: held back per account while no account is current,
// taken when they belong to the current view, dropped otherwise.
template <class T, class Fill>
void apply_list(BrokerState& state, std::string& account_id, std::vector<T>&& list,
                std::vector<T>& target, std::unordered_map<std::string, std::vector<T>>& pending,
                Fill fill) {
  // With no current account, a list naming account A waits under A, replacing one already waiting
  // there, and a list naming none is shown at once. With A current, only lists naming A are taken;
  // one naming B or none is dropped.
  if (!state.current_account && !account_id.empty()) {
    pending[account_id] = std::move(list);
  } else if (matches_current(state, account_id)) {
    fill(list);
    target = std::move(list);
  }
}

void apply(BrokerState& state, update::Orders&& u) {
  apply_list(state, u.account_id, std::move(u.orders), state.orders, state.pending_orders,
             [](std::vector<Order>&) {});
}

void apply(BrokerState& state, update::Positions&& u) {
  apply_list(state, u.account_id, std::move(u.positions), state.positions, state.pending_positions,
             [&](std::vector<Position>& list) { fill_missing_symbols(state, list); });
}

// Duplicates keep their first place, the one a search from the front would find: symbols ABC,
// none, ABC give by_symbol ABC at 0, without_symbol 1 and indexed 3.
void rebuild_instrument_index(BrokerState& state) {
  auto& index = state.instrument_index;
  index.by_symbol.clear();
  index.without_symbol.reset();
  for (std::size_t i = 0; i < state.instruments.size(); ++i) {
    const auto& symbol = state.instruments[i].symbol;
    if (symbol) {
      index.by_symbol.try_emplace(*symbol, i);
    } else if (!index.without_symbol) {
      index.without_symbol = i;
    }
  }
  index.indexed = state.instruments.size();
}

void apply(BrokerState& state, update::Instruments&& u) {
  auto& index = state.instrument_index;
  if (index.indexed != state.instruments.size()) rebuild_instrument_index(state);
  for (auto& instrument : u.instruments) {
    std::string fields = instrument.additionalFields
                             ? "Some(" + df::text_map(*instrument.additionalFields) + ")"
                             : "None";
    log("[state] INSTRUMENT sym={} additionalFields={}", df::optional_text(instrument.symbol),
        fields);
    std::optional<std::size_t> at;
    if (instrument.symbol) {
      auto it = index.by_symbol.find(*instrument.symbol);
      if (it != index.by_symbol.end()) at = it->second;
    } else {
      at = index.without_symbol;
    }
    // An index entry counts only if the instrument there still has this symbol, since the length
    // check above cannot notice a change that keeps the length. Otherwise the instrument is
    // appended and the entry repointed. Two instruments without a symbol compare equal, so the
    // later replaces the earlier.
    if (at && *at < state.instruments.size() &&
        state.instruments[*at].symbol == instrument.symbol) {
      state.instruments[*at] = std::move(instrument);
      continue;
    }
    std::size_t pos = state.instruments.size();
    // The index is written before the push_back because that moves the symbol away.
    if (instrument.symbol) {
      index.by_symbol[*instrument.symbol] = pos;
    } else {
      index.without_symbol = pos;
    }
    state.instruments.push_back(std::move(instrument));
    index.indexed = state.instruments.size();
  }
}

void apply(BrokerState& state, update::Quote&& u) {
  auto& q = u.quote;
  log("[state] PRICE_UPDATE symbol={} bid={} ask={} last={}", q.symbol, df::optional_number(q.bid),
      df::optional_number(q.ask), df::optional_number(q.last));
  // Merges field by field, so absent fields keep their stored values: a bid of 10 followed by a
  // message with only an ask of 11 leaves both stored.
  auto [it, created] = state.quotes.try_emplace(q.symbol);
  Quote& stored = it->second;
  if (created) stored.symbol = q.symbol;
  if (q.bid) stored.bid = q.bid;
  if (q.ask) stored.ask = q.ask;
  if (q.last) stored.last = q.last;
  if (q.time) stored.time = q.time;
  if (q.volume) stored.volume = q.volume;
}

void apply(BrokerState& state, update::ShortLocateDestinations&& u) {
  log("[state] SHORT_LOCATE_DESTINATIONS: {}", df::text_list(u.destinations));
  state.short_locate_destinations = std::move(u.destinations);
}

void apply(BrokerState& state, update::ShortLocateUpdate&& u) {
  auto& r = u.request;
  log("[state] SHORT_LOCATE_UPDATE: id={} symbol={} status={}", r.id, r.symbol,
      short_locate_status_name(r.status));
  note_locate_account(state.short_locate_accounts, r.id, std::move(u.account));
  for (auto& stored : state.short_locate_requests) {
    if (stored.id == r.id) {
      stored = std::move(r);
      return;
    }
  }
  state.short_locate_requests.push_back(std::move(r));
}

void apply(BrokerState& state, update::OrderRejection&& u) {
  const auto& r = u.rejection;
  log("[state] ORDER_REJECTION: code={} symbol={} reason={}", r.code, r.symbol, r.reason);
  // Every matching order gets the reason, with no stop at the first. A code matches an order's
  // code or id whatever its status; a symbol matches only orders already marked REJECTED, so it
  // leaves working orders in the same instrument alone. An empty code or symbol matches nothing.
  for (auto& order : state.orders) {
    bool by_code = !r.code.empty() && ((order.orderCode && *order.orderCode == r.code) ||
                                       (order.orderId && *order.orderId == r.code));
    bool by_symbol = !r.symbol.empty() && order.instrument && *order.instrument == r.symbol &&
                     order.status && *order.status == "REJECTED";
    if (by_code || by_symbol) order.rejectReason = r.reason;
  }
}

void apply(BrokerState& state, update::DefaultRoutes&& u) {
  log("[state] DEFAULT_ROUTES: {}", df::route_map(u.routes));
  state.default_routes = std::move(u.routes);
}

void apply(BrokerState& state, update::UserSettings&& u) {
  log("[state] USER_SETTINGS: {} keys", u.settings.size());
  state.user_settings = std::move(u.settings);
}

void apply(BrokerState& state, update::Unreadable&& u) {
  log("[state] UNREADABLE {} accountId={}: {}", u.message_type, df::quoted(u.account_id), u.why);
  // Kept so that unreadable_in_view can later tell that data is missing; the log line above needs
  // the fields before this move.
  state.unreadable.push_back(std::move(u));
}

// std::visit needs an overload for each alternative, so updates that leave the state alone still
// have one.
void apply(BrokerState&, update::Ladder&&) {}
void apply(BrokerState&, update::TimeAndSale&&) {}
void apply(BrokerState&, update::Idle&&) {}

}  // namespace

void apply_update(BrokerState& state, BrokerUpdate update) {
  std::visit([&](auto&& u) { apply(state, std::move(u)); }, std::move(update));
}

void note_locate_account(std::unordered_map<std::string, update::LocateAccount>& accounts,
                         const std::string& id, update::LocateAccount account) {
  if (account.id.empty()) return;
  // The account goes in by copy, so it is still whole for the assignment below. With A stored as
  // own, a later B that is not own changes nothing; with A not own, any later B replaces it.
  auto [named, added] = accounts.try_emplace(id, account);
  if (!added && (account.own || !named->second.own)) named->second = std::move(account);
}

std::optional<std::string> current_account_id(const BrokerState& state) {
  if (!state.current_account) return std::nullopt;
  return state.current_account->id;
}

// The result points into state.unreadable, so it is valid only until that list changes.
const update::Unreadable* unreadable_in_view(const BrokerState& state,
                                             std::initializer_list<update::Data> data) {
  for (const update::Unreadable& u : state.unreadable) {
    if (std::find(data.begin(), data.end(), u.data) == data.end()) continue;
    // Its body could not say whose its records are, so a message naming none may be ours.
    if (u.account_id.empty() || matches_current(state, u.account_id)) return &u;
  }
  return nullptr;
}

Result<void> live_account_guard(const BrokerState& state, bool allow_live) {
  if (allow_live) return {};
  if (!state.current_account) return BrokerError::live_account_guard("unknown", std::nullopt);
  const Account& account = *state.current_account;
  // An absent flag differs from true just as false does, so only an account marked as paper
  // passes.
  if (account.paper_money != std::optional<bool>(true)) {
    return BrokerError::live_account_guard(account.id, account.paper_money);
  }
  return {};
}

std::vector<std::string> login_account_ids(const BrokerState& state) {
  std::vector<std::string> ids;
  for (const Account& account : state.accounts) ids.push_back(account.id);
  if (state.current_account &&
      std::find(ids.begin(), ids.end(), state.current_account->id) == ids.end()) {
    ids.push_back(state.current_account->id);
  }
  return ids;
}

Result<void> require_login_account(const std::string& id,
                                   const std::vector<std::string>& login_accounts) {
  if (std::find(login_accounts.begin(), login_accounts.end(), id) != login_accounts.end()) {
    return {};
  }
  std::string held;
  for (const std::string& account : login_accounts) {
    if (!held.empty()) held += ", ";
    // An empty id is written as a pair of quotes so that it stays visible and the separator test
    // works: A1 and an empty id read A1, "".
    held += account.empty() ? "\"\"" : account;
  }
  // The ids are the server's (and the user's); the line reaches the terminal.
  return BrokerError::config(text::escape_controls(fmt::format(
      "Account {} is not one of this login's accounts ({})", id, held.empty() ? "none" : held)));
}

std::string shown_account(const std::optional<std::string>& id) {
  return id ? text::escape_controls(*id) : "none";
}

}  // namespace tellaro
