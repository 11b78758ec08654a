#include "sim_messages.hpp"

namespace tellaro::sim::msg {

namespace {

std::string num(int64_t v) { return std::to_string(v); }

void append(Fields& f, std::initializer_list<std::string> more) {
  f.insert(f.end(), more.begin(), more.end());
}

// conId, symbol, secType, expiry, strike, right, multiplier, exchange, currency, local symbol,
// trading class
void append_contract(Fields& f, const SimContract& c) {
  append(f, {num(c.con_id), c.symbol, c.sec_type, "", "0", "", c.multiplier, c.exchange, c.currency,
             c.symbol, c.symbol});
}

// The length of the UTF-8 sequence that starts with `lead`; 0 for a byte that starts none.
std::size_t utf8_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

void append_escape(std::string& out, uint32_t unit) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 0xF]);
}

// Notice texts and long names as TWS writes them since server version 153: ASCII only, every
// other character as \uXXXX escapes of its UTF-16 code units. Bytes that start no UTF-8
// sequence pass as they are.
std::string ascii7(const std::string& utf8) {
  std::string out;
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    const std::size_t length = utf8_length(lead);
    bool whole = length > 1 && i + length <= utf8.size();
    uint32_t cp = lead & (0x7F >> length);
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(utf8[i + k]);
      whole = (next & 0xC0) == 0x80;
      cp = (cp << 6) | (next & 0x3F);
    }
    if (!whole) {  // ASCII, or no UTF-8
      out.push_back(utf8[i++]);
      continue;
    }
    if (cp < 0x10000) {
      append_escape(out, cp);
    } else {
      append_escape(out, 0xD800 + ((cp - 0x10000) >> 10));
      append_escape(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    i += length;
  }
  return out;
}

}  // namespace

Fields managed_accounts(const std::string& accounts) { return {"15", "1", accounts}; }

Fields next_valid_id(int32_t id) { return {"9", "1", num(id)}; }

Fields error(int32_t id, int32_t code, const std::string& text) {
  return {"4", "2", num(id), num(code), ascii7(text), ""};
}

Fields order_status(const SimOrderStatus& s) {
  return {
      "3", num(s.order_id),  s.status, s.filled, s.remaining, s.avg_fill_price, num(s.perm_id), "0",
      "0", num(s.client_id), "",       "0"};
}

Fields open_order(const SimOpenOrder& o) {
  Fields f{"5", num(o.order_id)};
  append_contract(f, o.contract);
  append(f, {o.action, o.quantity, o.order_type, o.lmt_price, "0", o.tif, "", o.account});
  // open/close, origin, ref, client id, perm id
  append(f, {"", "0", "", num(o.client_id), num(o.perm_id)});
  append(f, {"0", "0", "0", "", ""});        // outside RTH, hidden, discr., good after, alloc
  append(f, {"", "", "", ""});               // FA group, method, percentage, profile
  append(f, {"", "", "", kUnset, ""});       // model, good till, 80A, pct offset, firm
  append(f, {"0", "", "-1"});                // short sale slot, location, exempt code
  append(f, {"0", kUnset, kUnset, kUnset});  // auction, starting, ref price, delta
  append(f, {kUnset, kUnset});               // stock range
  append(f, {"0", "0", "0", "0", "", "3"});  // display, block, sweep, AON, min qty, OCA type
  append(f, {"0", "0", kUnset});             // e-trade, firm quote, NBBO cap
  append(f, {"0", "0"});                     // parent id, trigger method
  append(f, {kUnset, "0", "None", kUnset});  // volatility block, delta-neutral type "None"
  append(f, {"0", "8", "0", "0", "0", "", "0", ""});  // its eight fields, as TWS sends for None
  append(f, {"0", "0"});                              // continuous update, reference price type
  append(f, {kUnset, kUnset});                        // trail stop, trailing percent
  append(f, {kUnset, ""});                            // basis points, type
  append(f, {"", "0", "0"});                          // combo description, legs, leg prices
  append(f, {"0"});                                   // smart combo routing params
  append(f, {"", "", kUnset});                        // scale sizes, price increment
  append(f, {"", "0"});                               // hedge type, opt out smart routing
  append(f, {"", "", "0", "0"});                    // clearing account, intent, not held, delta n.
  append(f, {"", "0", "0", o.status});              // algo, solicited, what-if, status
  for (int i = 0; i < 9; ++i) f.push_back(kUnset);  // margins before, change, after
  append(f, {kUnset, kUnset, kUnset, "", ""});      // commissions, currency, warning
  append(f, {"0", "0"});                            // randomize size, price
  append(f, {"0"});                                 // conditions
  append(f, {"None", kUnset, kUnset, kUnset, kUnset, kUnset, kUnset, "0"});  // adjusted order
  append(f, {"", "", ""});                                                   // soft dollar tier
  append(f, {kUnset, "0", "0", "0", "0"});  // cash qty ... price management
  append(f, {"", "0", "0"});                // duration, post to ATS, auto cancel parent
  append(f, {"", "", "", "", ""});          // peg best / mid attributes
  return f;
}

Fields open_order_end() { return {"53", "1"}; }

Fields execution(int32_t req_id, int32_t order_id, const SimContract& c, const std::string& exec_id,
                 const std::string& side, const std::string& shares, const std::string& price) {
  Fields f{"11", num(req_id), num(order_id)};
  append_contract(f, c);
  append(f, {exec_id, "20261215  10:00:00", "DU1", c.exchange, side, shares, price, "12345", "0",
             "0", shares, price, "", "", "", "", "1"});
  return f;
}

Fields commission_report(const std::string& exec_id, const std::string& commission) {
  return {"59", "1", exec_id, commission, "USD", kUnset, kUnset, ""};
}

Fields position(const std::string& account, const SimContract& c, const std::string& position,
                const std::string& avg_cost) {
  Fields f{"61", "3", account};
  append_contract(f, c);
  append(f, {position, avg_cost});
  return f;
}

Fields position_end() { return {"62", "1"}; }

Fields account_summary(const std::string& req_id, const std::string& account,
                       const std::string& tag, const std::string& value,
                       const std::string& currency) {
  return {"63", "1", req_id, account, tag, value, currency};
}

Fields account_summary_end(const std::string& req_id) { return {"64", "1", req_id}; }

Fields contract_data(const std::string& req_id, const SimContractDetails& d) {
  const SimContract& c = d.contract;
  Fields f{"10",
           req_id,
           c.symbol,
           c.sec_type,
           "",
           "0",
           "",
           c.exchange,
           c.currency,
           c.symbol,
           "NMS",
           c.symbol,
           num(c.con_id),
           d.min_tick,
           c.multiplier,
           "LMT,MKT",
           "SMART,NASDAQ",
           "1",
           "0",
           ascii7(d.long_name),
           c.primary_exchange,
           "",
           "Technology",
           "Computers",
           "Software",
           "US/Eastern",
           d.trading_hours,
           d.trading_hours,
           "",
           ""};
  append(f, {"1", "ISIN", "US0000000000"});  // security id list
  append(f, {"1", "", "", "26", "", "COMMON", "0.0001", "0.0001", "100"});
  return f;
}

Fields contract_data_end(const std::string& req_id) { return {"52", "1", req_id}; }

Fields symbol_samples(const std::string& req_id, const std::vector<SimContract>& list) {
  Fields f{"79", req_id, num(static_cast<int64_t>(list.size()))};
  for (const auto& c : list) {
    append(f, {num(c.con_id), c.symbol, c.sec_type, c.primary_exchange, c.currency, "2", "OPT",
               "WAR", c.description, ""});
  }
  return f;
}

Fields pnl(const std::string& req_id, const std::string& daily, const std::string& unrealized,
           const std::string& realized) {
  return {"94", req_id, daily, unrealized, realized};
}

}  // namespace tellaro::sim::msg
