/*
 * Turns a JSON scenario into simulator options and a list of request handlers. The file is parsed
 * first; tws_scenario then walks the object section by section, rejecting unknown keys and passing
 * a location text down to the readers so that an error names the place. Scenario records are
 * converted while loading, so a bad one fails before any request arrives. Replies without a
 * request id are built once and repeated, while those with one are assembled inside the handler
 * from the request's fields. The order of the handler list matters, because the entries for
 * silence must come last.
 */
#include "scenario.hpp"

#include <chrono>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string_view>

namespace tellaro::sim {

namespace {

using Json = nlohmann::ordered_json;
using Cut = TwsSimOptions::Cut;

// Being noreturn lets text() and request_id() end in a call to it without a return value. A
// message reads like: positions[0]: unknown key "qty".
[[noreturn]] void fail(const std::string& where, const std::string& what) {
  throw std::runtime_error(where + ": " + what);
}

// Must stay in step with the keys that contract() reads: a key added only there would be rejected
// by only_keys before it could be used.
constexpr std::string_view kContractKeys[] = {"con_id",     "symbol",           "sec_type",
                                              "exchange",   "primary_exchange", "currency",
                                              "multiplier", "description"};

// `with_contract`: the object may also hold the contract keys.
void only_keys(const Json& object, const std::string& where,
               std::initializer_list<std::string_view> allowed, bool with_contract = false) {
  // Checks the names only. A missing key passes, and the type of a value is left to the function
  // that reads it.
  if (!object.is_object()) fail(where, "expected an object");
  for (const auto& [key, value] : object.items()) {
    bool known = false;
    for (const auto name : allowed) known = known || key == name;
    if (with_contract) {
      for (const auto name : kContractKeys) known = known || key == name;
    }
    if (!known) fail(where, "unknown key \"" + key + "\"");
  }
}

// The key must be present, because at() throws otherwise; the callers test with contains() first.
const Json& array_at(const Json& object, const char* key, const std::string& where) {
  const Json& value = object.at(key);
  if (!value.is_array()) fail(where, std::string("\"") + key + "\" must be an array");
  return value;
}

// A field's text as TWS would send it: a JSON text as written, a number in its shortest form.
std::string text(const Json& object, const char* key, const std::string& where,
                 const std::string& fallback) {
  if (!object.contains(key)) return fallback;
  const Json& value = object.at(key);
  if (value.is_string()) return value.get<std::string>();
  // A number loses its original spelling: 215.50 becomes "215.5", while the text "215.50" is kept.
  // Trailing zeros that matter must therefore be written as text.
  if (value.is_number()) return value.dump();
  fail(where, std::string("\"") + key + "\" must be a text or a number");
}

// Int is deduced from the fallback, so passing a record's own field as the fallback reads the
// value in that field's type. A number written with a fraction, even 5.0, is refused.
template <class Int = int32_t>
Int integer(const Json& object, const char* key, const std::string& where, Int fallback) {
  if (!object.contains(key)) return fallback;
  if (!object.at(key).is_number_integer()) {
    fail(where, std::string("\"") + key + "\" must be an integer");
  }
  return object.at(key).get<Int>();
}

// The text fields of a record that a scenario object may set, by key.
template <class Record>
using TextFields = std::initializer_list<std::pair<const char*, std::string Record::*>>;

template <class Record>
void read_texts(const Json& o, const std::string& where, Record& record,
                TextFields<Record> fields) {
  // The record's present value serves as the fallback, so a key left out keeps the default of the
  // struct.
  for (const auto& [key, member] : fields) record.*member = text(o, key, where, record.*member);
}

// Does not check for unknown keys, since the contract keys sit beside others in the same object.
// Callers run only_keys with the contract keys allowed first.
msg::SimContract contract(const Json& o, const std::string& where) {
  using C = msg::SimContract;
  C c;
  c.con_id = integer(o, "con_id", where, c.con_id);
  read_texts<C>(o, where, c,
                {{"symbol", &C::symbol},
                 {"sec_type", &C::sec_type},
                 {"exchange", &C::exchange},
                 {"primary_exchange", &C::primary_exchange},
                 {"currency", &C::currency},
                 {"multiplier", &C::multiplier},
                 {"description", &C::description}});
  return c;
}

// {"error": {"code", "text"}} as the error message for a request id.
Fields error_answer(const Json& o, const std::string& req_id, const std::string& where) {
  only_keys(o, where, {"error"});
  const Json& e = o.at("error");
  only_keys(e, where + ".error", {"code", "text"});
  // req_id must start with a number, since stoi throws otherwise. The check made at load time
  // passes "0" for this reason.
  return msg::error(std::stoi(req_id), integer(e, "code", where, 0), text(e, "text", where, ""));
}

// Field i of a request, or the empty text past its end.
std::string field(const Fields& f, std::size_t i) { return i < f.size() ? f[i] : std::string(); }

// Position messages carry no request id, so the full answer can be made once, at load time. An
// empty list still gives the end message.
std::vector<Fields> positions_answer(const Json& list) {
  std::vector<Fields> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "positions[" + std::to_string(i) + "]";
    const Json& p = list[i];
    only_keys(p, where, {"account", "position", "avg_cost"}, true);
    out.push_back(msg::position(text(p, "account", where, ""), contract(p, where),
                                text(p, "position", where, "0"), text(p, "avg_cost", where, "0")));
  }
  out.push_back(msg::position_end());
  return out;
}

// The rows are read now, but the messages are built per request, because the request id appears in
// each of them.
TwsSim::Handler summary_handler(const Json& list) {
  struct Row {
    std::string account, tag, value, currency;
  };
  std::vector<Row> rows;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "summary[" + std::to_string(i) + "]";
    const Json& r = list[i];
    only_keys(r, where, {"account", "tag", "value", "currency"});
    rows.push_back({text(r, "account", where, ""), text(r, "tag", where, ""),
                    text(r, "value", where, ""), text(r, "currency", where, "USD")});
  }
  // Captures the rows by value, as the JSON they came from may be gone when a request arrives.
  return [rows](const Fields& request) {
    const std::string req_id = field(request, 2);
    std::vector<Fields> out;
    for (const Row& r : rows) {
      out.push_back(msg::account_summary(req_id, r.account, r.tag, r.value, r.currency));
    }
    out.push_back(msg::account_summary_end(req_id));
    return out;
  };
}

// One list entry makes one message, in the order given, so a scenario decides whether a status
// comes before or after its order, or stands alone.
std::vector<Fields> open_orders_answer(const Json& list) {
  std::vector<Fields> out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string where = "open_orders[" + std::to_string(i) + "]";
    only_keys(list[i], where, {"open_order", "order_status"});
    if (list[i].contains("open_order")) {
      const Json& o = list[i]["open_order"];
      const std::string at = where + ".open_order";
      only_keys(o, at,
                {"order_id", "client_id", "perm_id", "action", "quantity", "order_type",
                 "lmt_price", "tif", "account", "status"},
                true);
      using O = msg::SimOpenOrder;
      O order;
      // The order id falls back to 0, whereas the client and perm ids below fall back to the
      // defaults of the struct.
      order.order_id = integer(o, "order_id", at, 0);
      order.client_id = integer(o, "client_id", at, order.client_id);
      order.perm_id = integer(o, "perm_id", at, order.perm_id);
      order.contract = contract(o, at);
      read_texts<O>(o, at, order,
                    {{"action", &O::action},
                     {"quantity", &O::quantity},
                     {"order_type", &O::order_type},
                     {"lmt_price", &O::lmt_price},
                     {"tif", &O::tif},
                     {"account", &O::account},
                     {"status", &O::status}});
      out.push_back(msg::open_order(order));
    } else {
      const Json& s = list[i]["order_status"];
      const std::string at = where + ".order_status";
      only_keys(
          s, at,
          {"order_id", "client_id", "perm_id", "status", "filled", "remaining", "avg_fill_price"});
      using S = msg::SimOrderStatus;
      S status;
      status.order_id = integer(s, "order_id", at, 0);
      status.client_id = integer(s, "client_id", at, status.client_id);
      status.perm_id = integer(s, "perm_id", at, status.perm_id);
      read_texts<S>(s, at, status,
                    {{"status", &S::status},
                     {"filled", &S::filled},
                     {"remaining", &S::remaining},
                     {"avg_fill_price", &S::avg_fill_price}});
      out.push_back(msg::order_status(status));
    }
  }
  out.push_back(msg::open_order_end());
  return out;
}

// Answers keyed by one field of the request (a symbol, a query): a list, or an error.
template <class Item, class Read, class Answer>
TwsSim::Handler keyed_handler(const Json& table, const std::string& name, std::size_t key_field,
                              std::size_t req_field, Read read, Answer answer) {
  // key_field and req_field are positions in the request: the first picks the table entry, the
  // second gives the id to echo. Item is what read() makes of one array element, and answer()
  // turns the id and the items into messages.
  if (!table.is_object()) fail(name, "expected an object");
  struct Entry {
    std::vector<Item> items;
    std::optional<Json> error;
    bool unanswered = false;
  };
  // Shared, so that copies of the returned handler refer to one table instead of each copying it.
  auto entries = std::make_shared<std::map<std::string, Entry>>();
  for (const auto& [key, value] : table.items()) {
    const std::string where = name + "." + key;
    Entry entry;
    if (value.is_array()) {
      for (const auto& item : value) entry.items.push_back(read(item, where));
    } else if (value == "unanswered") {
      // The flag keeps this case apart from an empty array, which is answered as none found.
      entry.unanswered = true;
    } else {
      // The result is thrown away: the call is made for its errors, which name the entry, such as
      // contract_details.AAPL.
      error_answer(value, "0", where);  // checked now, built per request
      entry.error = value;
    }
    (*entries)[key] = std::move(entry);
  }
  return [entries, name, key_field, req_field, answer](const Fields& request) {
    const std::string req_id = field(request, req_field);
    auto it = entries->find(field(request, key_field));
    // No messages at all, so the client is left waiting. A key that is not in the table does not
    // stop here and gets the answer for an empty list.
    if (it != entries->end() && it->second.unanswered) return std::vector<Fields>{};
    if (it != entries->end() && it->second.error) {
      return std::vector<Fields>{error_answer(*it->second.error, req_id, name)};
    }
    // A named object lets both branches below refer to an existing vector, so the list of items is
    // not copied for the call.
    static const std::vector<Item> kNone;
    return answer(req_id, it == entries->end() ? kNone : it->second.items);
  };
}

msg::SimContractDetails details(const Json& d, const std::string& where) {
  only_keys(d, where, {"min_tick", "long_name", "trading_hours"}, true);
  using D = msg::SimContractDetails;
  D out;
  out.contract = contract(d, where);
  read_texts<D>(d, where, out,
                {{"min_tick", &D::min_tick},
                 {"long_name", &D::long_name},
                 {"trading_hours", &D::trading_hours}});
  return out;
}

// With no keys of its own allowed, an entry may hold contract keys and nothing else.
msg::SimContract sample(const Json& c, const std::string& where) {
  only_keys(c, where, {}, true);
  return contract(c, where);
}

// Accepts a name or a raw message id: "summary" gives 62, and 62 gives the same. Numbers are not
// checked against the table, so a request without a name, such as 92 for P&L, can still be chosen.
int request_id(const Json& request, const std::string& where) {
  static const std::map<std::string, int> kNamed = {{"accounts", 17}, {"positions", 61},
                                                    {"summary", 62},  {"open_orders", 16},
                                                    {"symbols", 81},  {"contract_details", 9}};
  if (request.is_number_integer()) return request.get<int>();
  if (request.is_string()) {
    auto it = kNamed.find(request.get<std::string>());
    if (it != kNamed.end()) return it->second;
  }
  fail(where, "unknown request " + request.dump());
}

// Only "request" is required. Without the other keys the cut is a reset after 0 messages.
Cut read_cut(const Json& c) {
  only_keys(c, "cut", {"request", "after", "fault"});
  Cut cut;
  cut.message_id = request_id(c.at("request"), "cut");
  cut.after = static_cast<std::size_t>(integer(c, "after", "cut", 0));
  const std::string fault = text(c, "fault", "cut", "reset");
  if (fault == "reset") {
    cut.kind = Cut::Kind::Reset;
  } else if (fault == "silent") {
    cut.kind = Cut::Kind::Silent;
  } else if (fault == "huge_frame") {
    cut.kind = Cut::Kind::HugeFrame;
  } else if (fault == "unended") {
    cut.kind = Cut::Kind::Unended;
  } else {
    fail("cut", "unknown \"fault\" " + fault);
  }
  return cut;
}

}  // namespace

Json read_tws_scenario_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  try {
    // The whole file is read before parsing, and a syntax error is thrown again with the path in
    // front, since the parser's own message does not know it.
    return Json::parse(text.str());
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(path + ": " + e.what());
  }
}

TwsScenario tws_scenario(const Json& s) {
  // Runs before any section is read, so a misspelt section name is an error instead of being
  // silently ignored.
  only_keys(
      s, "scenario",
      {"server_version", "accounts", "next_valid_id", "listen", "handshake", "handshake_trickle_ms",
       "unsolicited_accounts", "refuse_client_id", "positions", "summary", "open_orders",
       "contract_details", "symbol_samples", "pnl", "cut", "unanswered"});
  TwsScenario out;
  // Starts from the defaults of TwsSimOptions; a key that is absent leaves its option as it was.
  TwsSimOptions& o = out.options;
  o.server_version = integer(s, "server_version", "scenario", o.server_version);
  o.accounts = text(s, "accounts", "scenario", o.accounts);
  o.next_valid_id = integer(s, "next_valid_id", "scenario", o.next_valid_id);
  if (s.contains("listen")) {
    // The key takes a text or a boolean. "no_answer" clears answer_connects and leaves listen at
    // its default, while true or false sets listen alone.
    if (s["listen"] == "no_answer") {
      o.answer_connects = false;
    } else {
      o.listen = s["listen"].get<bool>();
    }
  }
  if (s.contains("unsolicited_accounts")) {
    o.unsolicited_accounts = s["unsolicited_accounts"].get<bool>();
  }
  o.handshake_trickle =
      std::chrono::milliseconds(integer(s, "handshake_trickle_ms", "scenario", 0));
  if (s.contains("refuse_client_id")) o.refuse_client_id = s["refuse_client_id"].get<bool>();
  // At most one of the three handshake flags gets set. "answer", also used when the key is absent,
  // sets none, and any other text is an error.
  const std::string handshake = text(s, "handshake", "scenario", "answer");
  if (handshake == "close") {
    o.refuse_handshake = true;
  } else if (handshake == "silent") {
    o.silent_handshake = true;
  } else if (handshake == "huge_frame") {
    o.huge_handshake_frame = true;
  } else if (handshake != "answer") {
    fail("scenario", "unknown \"handshake\" " + handshake);
  }
  if (s.contains("cut")) o.cut = read_cut(s["cut"]);

  // An absent key adds no handler here, whereas an empty array adds one that replies with just the
  // end message.
  if (s.contains("positions")) {
    auto answer = positions_answer(array_at(s, "positions", "scenario"));
    // The handler holds its own copy of the finished answer and returns it again for every
    // request.
    out.handlers.emplace_back(61, [answer](const Fields&) { return answer; });
  }
  if (s.contains("summary")) {
    out.handlers.emplace_back(62, summary_handler(array_at(s, "summary", "scenario")));
  }
  if (s.contains("open_orders")) {
    auto answer = open_orders_answer(array_at(s, "open_orders", "scenario"));
    out.handlers.emplace_back(16, [answer](const Fields&) { return answer; });
  }
  // The symbol is field 4 and the request id field 2, so {"9", "8", "7", "0", "AAPL"} looks up
  // AAPL and answers with id 7.
  if (s.contains("contract_details")) {
    // "9", version, request id, con id, symbol, ...
    out.handlers.emplace_back(
        9, keyed_handler<msg::SimContractDetails>(
               s["contract_details"], "contract_details", 4, 2, details,
               [](const std::string& req_id, const std::vector<msg::SimContractDetails>& list) {
                 // An empty list leaves only the end message, which is how an unknown symbol is
                 // reported as not found.
                 std::vector<Fields> answer;
                 for (const auto& d : list) answer.push_back(msg::contract_data(req_id, d));
                 answer.push_back(msg::contract_data_end(req_id));
                 return answer;
               }));
  }
  // The pattern is looked up as a whole key, not as a prefix: a query for "AA" finds an entry
  // named "AA" but not one named "AAPL". The count inside the single reply message makes an end
  // message unnecessary.
  if (s.contains("symbol_samples")) {
    // "81", request id, pattern
    out.handlers.emplace_back(
        81, keyed_handler<msg::SimContract>(
                s["symbol_samples"], "symbol_samples", 2, 1, sample,
                [](const std::string& req_id, const std::vector<msg::SimContract>& list) {
                  return std::vector<Fields>{msg::symbol_samples(req_id, list)};
                }));
  }
  if (s.contains("pnl")) {
    const Json& p = s["pnl"];
    only_keys(p, "pnl", {"daily", "unrealized", "realized"});
    // An amount that is left out is sent as kUnset, not as zero, so the client can tell the two
    // apart.
    const std::string daily = text(p, "daily", "pnl", msg::kUnset);
    const std::string unrealized = text(p, "unrealized", "pnl", msg::kUnset);
    const std::string realized = text(p, "realized", "pnl", msg::kUnset);
    // "92", request id, account, model code
    out.handlers.emplace_back(92, [=](const Fields& request) {
      return std::vector<Fields>{msg::pnl(field(request, 1), daily, unrealized, realized)};
    });
  }
  // Last, so that silence wins over any answer above.
  if (s.contains("unanswered")) {
    for (const Json& request : array_at(s, "unanswered", "scenario")) {
      // The empty list means that nothing is sent. The id may already have a handler from a
      // section above, and both stay in the list, in this order.
      out.handlers.emplace_back(request_id(request, "unanswered"),
                                [](const Fields&) { return std::vector<Fields>{}; });
    }
  }
  return out;
}

}  // namespace tellaro::sim
