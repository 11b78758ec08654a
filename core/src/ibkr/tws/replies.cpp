/*
 * Turns the fields of single TWS messages into the records the client works with. Every decoder
 * takes its fields from a FieldReader strictly in the order they arrive, so a field that is not
 * wanted must still be skipped or all later ones shift. Failure is looked at once, after the last
 * read, and a failed message yields nullopt instead of a half-filled record. The text helpers
 * split lists and turn escapes into UTF-8 before the text is stored.
 */
#include "ibkr/tws/replies.hpp"

#include "text/escape.hpp"
#include "text/utf8.hpp"

namespace tellaro::ibkr::tws {

namespace {

template <class T>
std::optional<T> unless_failed(const FieldReader& r, T value) {
  if (r.failed()) return std::nullopt;
  return value;
}

}  // namespace

// Fills the eleven contract fields that positions, executions and open orders send in this same
// order. It reports no failure itself: the caller has to check the reader before using the
// contract. The primary exchange and description are left untouched.
void read_contract(FieldReader& r, Contract& c) {
  c.con_id = r.int32();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.optional_real();
  c.right = r.text();
  c.multiplier = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  c.trading_class = r.text();
}

namespace {

// Yields one piece more than there are separators, empty ones included: "A,B," gives "A", "B" and
// "", and an empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t pos = text.find(at, start);
    parts.push_back(text.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  return parts;
}

}  // namespace

// TWS ends the list with a comma; no piece of it names an empty account.
std::vector<std::string> split_accounts(const std::string& text) {
  std::vector<std::string> ids = split(text, ',');
  std::erase_if(ids, [](const std::string& id) { return id.empty(); });
  return ids;
}

namespace {

// The UTF-16 code unit of the \uXXXX escape at `at`, if one is there.
std::optional<uint32_t> escape_at(std::string_view text, std::size_t at) {
  // The length test comes first, so an offset past the end, as the look-ahead for a second escape
  // may pass, is answered with nullopt and not read.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  uint32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    char c = text[i];
    uint32_t digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = static_cast<uint32_t>(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return std::nullopt;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace

// Works in one pass and never rescans its output. Anything that is not a complete escape, such as
// a lone backslash, is copied byte by byte, so text already in UTF-8 comes through unchanged.
std::string decode_unicode_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::optional<uint32_t> unit = escape_at(text, i);
    if (!unit) {
      out.push_back(text[i++]);
      continue;
    }
    if (*unit >= 0xD800 && *unit <= 0xDBFF) {
      std::optional<uint32_t> low = escape_at(text, i + 6);
      if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
        text::append_utf8(out, 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00));
        i += 12;
        continue;
      }
    }
    if (*unit >= 0xD800 && *unit <= 0xDFFF) {
      out.append(text.substr(i, 6));  // half a pair names no character
    } else {
      text::append_utf8(out, *unit);
    }
    // Only this escape is consumed, so one that follows an unpaired high half is still decoded on
    // its own in the next round.
    i += 6;
  }
  return out;
}

std::optional<OrderStatus> decode_order_status(FieldReader& r) {
  OrderStatus s;
  s.order_id = r.int32();
  s.status = r.text();
  s.filled = r.real();
  s.remaining = r.real();
  s.avg_fill_price = r.real();
  s.perm_id = r.int64();
  s.parent_id = r.int32();
  s.last_fill_price = r.real();
  s.client_id = r.int32();
  s.why_held = r.text();
  s.mkt_cap_price = r.real();
  return unless_failed(r, s);
}

TwsError notice_error(const Notice& n) {
  return TwsError{TwsErrorKind::ServerNotice,
                  "TWS error " + std::to_string(n.code) + ": " + text::escape_controls(n.message),
                  n.code};
}

std::optional<Notice> decode_notice(FieldReader& r) {
  Notice n;
  r.skip();  // version
  n.id = r.int32();
  n.code = r.int32();
  n.message = decode_unicode_escapes(r.text());
  // This last field may be absent; reading it only when something is left keeps a shorter notice
  // from counting as failed.
  if (!r.at_end()) n.advanced_order_reject_json = decode_unicode_escapes(r.text());
  return unless_failed(r, n);
}

std::optional<int32_t> decode_next_valid_id(FieldReader& r) {
  r.skip();  // version
  int32_t id = r.int32();
  return unless_failed(r, id);
}

// The contract fields come in another order here than in read_contract (exchange before
// multiplier, contract id after trading class), so that function cannot be used. req_id is written
// even when the result is nullopt.
std::optional<ContractDetails> decode_contract_data(FieldReader& r, int32_t& req_id) {
  ContractDetails d;
  Contract& c = d.contract;
  req_id = r.int32();
  c.symbol = r.text();
  c.sec_type = r.text();
  c.last_trade_date_or_contract_month = r.text();
  c.strike = r.optional_real();
  c.right = r.text();
  c.exchange = r.text();
  c.currency = r.text();
  c.local_symbol = r.text();
  d.market_name = r.text();
  c.trading_class = r.text();
  c.con_id = r.int32();
  d.min_tick = r.real();
  c.multiplier = r.text();
  d.order_types = r.text();
  d.valid_exchanges = r.text();
  r.skip(2);  // price magnifier, underlying contract id
  d.long_name = decode_unicode_escapes(r.text());
  c.primary_exchange = r.text();
  r.skip(4);  // contract month, industry, category, subcategory
  d.time_zone_id = r.text();
  std::string hours = r.text();
  // Without this test an empty text would give a list holding one empty entry instead of an empty
  // list.
  if (!hours.empty()) d.trading_hours = split(hours, ';');
  d.liquid_hours = r.text();
  // The remaining fields (rules, security ids, sizes) are not used.
  return unless_failed(r, d);
}

std::optional<Execution> decode_execution(FieldReader& r) {
  Execution e;
  e.req_id = r.int32();
  e.order_id = r.int32();
  read_contract(r, e.contract);
  e.exec_id = r.text();
  e.time = r.text();
  e.account = r.text();
  e.exchange = r.text();
  e.side = r.text();
  e.shares = r.real();
  e.price = r.real();
  return unless_failed(r, e);
}

// A message with an empty account text gives an empty list, which is distinct from the nullopt of
// an unreadable one.
std::optional<std::vector<std::string>> decode_managed_accounts(FieldReader& r) {
  r.skip();  // version
  std::string text = r.text();
  return unless_failed(r, split_accounts(text));
}

std::optional<int32_t> decode_request_end(FieldReader& r) {
  r.skip();  // version
  int32_t id = r.int32();
  return unless_failed(r, id);
}

std::optional<CommissionReport> decode_commission_report(FieldReader& r) {
  CommissionReport c;
  r.skip();  // version
  c.exec_id = r.text();
  c.commission = r.real();
  c.currency = r.text();
  c.realized_pnl = r.optional_real();
  return unless_failed(r, c);
}

std::optional<PositionRow> decode_position(FieldReader& r) {
  PositionRow p;
  r.skip();  // version
  p.account = r.text();
  read_contract(r, p.contract);
  p.position = r.real();
  p.avg_cost = r.real();
  return unless_failed(r, p);
}

std::optional<SummaryRow> decode_account_summary(FieldReader& r) {
  SummaryRow s;
  r.skip();  // version
  s.req_id = r.int32();
  s.account = r.text();
  s.tag = r.text();
  s.value = r.text();
  s.currency = r.text();
  return unless_failed(r, s);
}

std::optional<std::vector<ContractDescription>> decode_symbol_samples(FieldReader& r,
                                                                      int32_t& req_id) {
  req_id = r.int32();
  int32_t count = r.int32();
  std::vector<ContractDescription> list;
  // Stops at the first failed read, so a count larger than the message really holds cannot keep
  // the loop running. A count of zero gives an empty list, which is a valid answer.
  for (int32_t i = 0; i < count && !r.failed(); ++i) {
    ContractDescription d;
    d.contract.con_id = r.int32();
    d.contract.symbol = r.text();
    d.contract.sec_type = r.text();
    d.contract.primary_exchange = r.text();
    d.contract.currency = r.text();
    int32_t derivatives = r.int32();
    for (int32_t j = 0; j < derivatives && !r.failed(); ++j) {
      d.derivative_sec_types.push_back(r.text());
    }
    d.contract.description = r.text();
    r.skip();  // issuer id
    list.push_back(std::move(d));
  }
  return unless_failed(r, std::move(list));
}

std::optional<PnlRecord> decode_pnl(FieldReader& r, int server_version) {
  PnlRecord p;
  p.req_id = r.int32();
  p.daily_pnl = r.real();
  // Older servers do not send these two values; they then stay empty, so a missing figure cannot
  // pass for a profit of 0. At version 130, for example, only the unrealized one is read.
  if (server_version >= 129) p.unrealized_pnl = r.real();
  if (server_version >= 135) p.realized_pnl = r.real();
  return unless_failed(r, p);
}

}  // namespace tellaro::ibkr::tws
