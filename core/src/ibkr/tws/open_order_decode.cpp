#include <string>

#include "ibkr/tws/replies.hpp"

namespace tellaro::ibkr::tws {

namespace {

// Order conditions: a type code, then a field count that depends on the type.
bool skip_conditions(FieldReader& r) {
  int32_t count = r.int32();
  if (count <= 0) return !r.failed();
  for (int32_t i = 0; i < count && !r.failed(); ++i) {
    switch (r.int32()) {
      case 1:  // price: conjunction, is-more, value, contract id, exchange, trigger method
        r.skip(6);
        break;
      case 3:  // time
      case 4:  // margin: conjunction, is-more, value
        r.skip(3);
        break;
      case 5:  // execution: conjunction, security type, exchange, symbol
        r.skip(4);
        break;
      case 6:  // volume
      case 7:  // percent change: conjunction, is-more, value, contract id, exchange
        r.skip(5);
        break;
      default:
        return false;
    }
  }
  r.skip(2);  // conditions ignore RTH, conditions cancel order
  return !r.failed();
}

void skip_tag_values(FieldReader& r) {
  int32_t count = r.int32();
  for (int32_t i = 0; i < count && !r.failed(); ++i) r.skip(2);
}

}  // namespace

// The open-order layout of server version 176, which carries no message version.
std::optional<OpenOrder> decode_open_order(FieldReader& r) {
  OpenOrder oo;
  Order& o = oo.order;
  o.order_id = r.int32();
  read_contract(r, oo.contract);
  o.action = r.text();
  o.total_quantity = r.real();
  o.order_type = r.text();
  o.lmt_price = r.optional_real();
  o.aux_price = r.optional_real();
  o.tif = r.text();
  r.skip();  // OCA group
  o.account = r.text();
  r.skip(3);  // open/close, origin, order ref
  o.client_id = r.int32();
  o.perm_id = r.int64();
  o.outside_rth = r.boolean();
  r.skip(4);  // hidden, discretionary amount, good after time, shares allocation
  r.skip(4);  // FA group, method, percentage, profile
  r.skip(5);  // model code, good till date, rule 80A, percent offset, settling firm
  r.skip(3);  // short sale slot, designated location, exempt code
  r.skip(4);  // auction strategy, starting price, stock ref price, delta
  r.skip(2);  // stock range lower, upper
  r.skip(8);  // display size, block, sweep, all or none, min qty, OCA type, e-trade, firm quote
  r.skip();   // NBBO price cap
  o.parent_id = r.int32();
  r.skip();   // trigger method
  r.skip(2);  // volatility, volatility type
  std::string delta_neutral_type = r.text();
  r.skip();  // delta-neutral aux price
  if (!delta_neutral_type.empty()) {
    // contract id, settling firm, clearing account and intent, open/close, short sale, slot,
    // designated location
    r.skip(8);
  }
  r.skip(2);  // continuous update, reference price type
  r.skip(2);  // trail stop price, trailing percent
  r.skip(2);  // basis points, basis points type
  r.skip();   // combo legs description
  int32_t legs = r.int32();
  for (int32_t i = 0; i < legs && !r.failed(); ++i) r.skip(8);
  int32_t leg_prices = r.int32();
  for (int32_t i = 0; i < leg_prices && !r.failed(); ++i) r.skip();
  skip_tag_values(r);  // smart combo routing parameters
  r.skip(2);           // scale init level size, subs level size
  std::optional<double> scale_increment = r.optional_real();
  if (scale_increment && *scale_increment > 0) r.skip(7);
  if (!r.text().empty()) r.skip();            // hedge type, then its parameter
  r.skip();                                   // opt out smart routing
  r.skip(2);                                  // clearing account, intent
  r.skip();                                   // not held
  if (r.boolean()) r.skip(3);                 // delta-neutral contract: id, delta, price
  if (!r.text().empty()) skip_tag_values(r);  // algo strategy, then its parameters
  r.skip(2);                                  // solicited, what-if
  oo.state.status = r.text();
  r.skip(6);  // margins before and change
  r.skip(3);  // margins after
  r.skip(4);  // commission, min, max, currency
  oo.state.warning_text = r.text();
  r.skip(2);  // randomize size, price
  if (o.order_type == "PEG BENCH") r.skip(5);
  if (!skip_conditions(r)) return std::nullopt;
  r.skip(8);  // adjusted order fields
  r.skip(3);  // soft dollar tier
  r.skip(5);  // cash qty, no auto price for hedge, OMS container, discretionary, price mgmt
  // Duration, post to ATS, auto cancel parent and the peg-best fields follow; not used.
  if (r.failed()) return std::nullopt;
  return oo;
}

}  // namespace tellaro::ibkr::tws
