/*
 * Expands a decoded push message into the broker-neutral updates it stands for, and can apply them
 * to a state. The message variant is visited and an `expand` overload chosen by type appends to
 * one output vector, so updates keep the order of the message's own lists. Messages that already
 * are updates pass through one generic overload, while the others are split, filtered or converted
 * first. The contents are moved out along the way, so a message can be expanded only once.
 */
#include "dxtrade/push/updates.hpp"

#include <type_traits>
#include <utility>

#include "dxtrade/push/field_readers.hpp"

namespace tellaro::dxtrade {

namespace {

using Updates = std::vector<BrokerUpdate>;

LadderLevel ladder_level(LadderLevelWire&& wire) {
  LadderLevel level;
  level.price = wire.price;
  level.size = wire.size;
  level.market_makers.reserve(wire.marketMakerTOs.size());
  for (auto& maker : wire.marketMakerTOs) {
    level.market_makers.push_back({std::move(maker.exchangeCode), maker.size});
  }
  return level;
}

std::vector<LadderLevel> ladder_levels(std::vector<LadderLevelWire>&& wires) {
  std::vector<LadderLevel> levels;
  levels.reserve(wires.size());
  for (auto& wire : wires) levels.push_back(ladder_level(std::move(wire)));
  return levels;
}

// Quote, Trade and Summary messages all end here and become the same update type, one per quote;
// an empty list gives no update.
void quotes_to_updates(std::vector<tellaro::Quote>&& quotes, Updates& out) {
  out.reserve(quotes.size());
  for (auto& quote : quotes) out.emplace_back(update::Quote{std::move(quote)});
}

// Gives exactly one update even when the account list is empty; without a current account,
// `u.current` keeps its default.
void expand(push::Accounts&& m, Updates& out) {
  update::Accounts u;
  u.accounts.reserve(m.body.availableAccounts.size());
  for (auto& account : m.body.availableAccounts) {
    u.accounts.push_back(account_from_dxtrade_account(std::move(account)));
  }
  if (m.body.currentAccount) {
    u.current = account_from_dxtrade_account(std::move(*m.body.currentAccount));
  }
  out.emplace_back(std::move(u));
}

// A message that already is its update.
template <class Same>
requires std::is_constructible_v<BrokerUpdate, Same&&>
void expand(Same&& m, Updates& out) { out.emplace_back(std::move(m)); }

void expand(push::Quote&& m, Updates& out) { quotes_to_updates(std::move(m.quotes), out); }
void expand(push::Trade&& m, Updates& out) { quotes_to_updates(std::move(m.quotes), out); }
void expand(push::Summary&& m, Updates& out) { quotes_to_updates(std::move(m.quotes), out); }

void expand(push::ShortLocateOrders&& m, Updates& out) {
  out.reserve(m.requests.size());
  for (std::size_t i = 0; i < m.requests.size(); ++i) {
    // The two lists are matched by index and `accounts` may be the shorter: with 3 requests and 2
    // accounts, the third request goes out with an empty LocateAccount.
    update::LocateAccount account =
        i < m.accounts.size() ? std::move(m.accounts[i]) : update::LocateAccount{};
    out.emplace_back(update::ShortLocateUpdate{std::move(m.requests[i]), std::move(account)});
  }
}

void expand(push::Ladder&& m, Updates& out) {
  for (auto& book : m.books) {
    // Books with another filter are dropped, so a message holding only such books yields no
    // updates.
    if (book.orderBookSymbol.modelFilter != "ORDER") continue;
    out.emplace_back(update::Ladder{std::move(book.orderBookSymbol.symbol),
                                    ladder_levels(std::move(book.bids)),
                                    ladder_levels(std::move(book.asks))});
  }
}

void expand(push::TimeAndSale&& m, Updates& out) {
  for (auto& entry : m.entries) {
    for (auto& print : entry.list) {
      // The symbol is copied because each print of the entry needs it, while the exchange code
      // belongs to one print and is moved. Two entries with 3 and 1 prints give 4 updates; a
      // missing code becomes an empty text.
      out.emplace_back(update::TimeAndSale{entry.symbol, std::move(print.exchangeCode).value_or(""),
                                           print.time, print.price, print.size});
    }
  }
}

void expand(push::OrderRejections&& m, Updates& out) {
  out.reserve(m.rejections.size());
  for (auto& rejection : m.rejections) {
    out.emplace_back(update::OrderRejection{std::move(rejection)});
  }
}

// A type we do not read says nothing; one we read whose body failed is said to the commands.
void expand(push::Unknown&& m, Updates& out) {
  // `unread` tells the two cases apart: unset means there is nothing to report, set means the
  // failure is passed on with its account and reason.
  if (!m.unread) return;
  out.emplace_back(update::Unreadable{std::move(m.message_type), m.unread->data,
                                      std::move(m.unread->account), std::move(m.unread->why)});
}

}  // namespace

std::vector<BrokerUpdate> push_message_to_updates(PushMessage message) {
  Updates out;
  // Inside the visit `m` is an lvalue, so the move is what selects the rvalue overloads. A new
  // message type that BrokerUpdate cannot be built from needs its own `expand`, or this line does
  // not compile.
  std::visit([&out](auto&& m) { expand(std::move(m), out); }, message);
  return out;
}

Account account_from_dxtrade_account(DxTradeAccount account) {
  Account out;
  // The id may arrive as a number or a string; 123 and "123" both become the text 123.
  out.id = json_value_to_text(account.id);
  out.account_code = std::move(account.accountCode);
  out.paper_money = account.paperMoney;
  out.cash_type = std::move(account.cashType);
  out.trade_asset_types = std::move(account.tradeAssetTypes);
  out.currency = std::move(account.currency);
  return out;
}

// The whole message is expanded before the first update touches the state.
void apply_push_message(BrokerState& state, PushMessage message) {
  for (auto& update : push_message_to_updates(std::move(message))) {
    apply_update(state, std::move(update));
  }
}

}  // namespace tellaro::dxtrade
