/*
 * Compares what two clients sent, the handshake's version range and the requests after it, and
 * returns each difference found as a line of text, so an empty result means agreement. Requests
 * are grouped by message id, the text in field 0, and the n-th request of an id on one side is
 * paired with the n-th on the other. The layouts table drives this: it names the fields for the
 * messages and also lists which requests both sides have to send. Differences pass only through
 * the allowances, the request-id rule or the ids that are not compared.
 */
#include "requests_compare.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace tellaro::interop {

namespace {

using sim::Fields;

// Field names of each request our adapter sends, in wire order at server version 176.
const std::map<std::string, std::vector<std::string>>& layouts() {
  // The position of a name in its list is the index of that field in the request, so a name
  // inserted or dropped shifts the labels, and the allowances tied to them, for everything after
  // it. Each key is also a demand: request_differences reports a message listed here that neither
  // client sends. The table is built on first use and never deleted, so it stays usable during
  // program exit.
  static const auto* table = new std::map<std::string, std::vector<std::string>>{
      {"71", {"message id", "version", "client id", "optional capabilities"}},
      {"17", {"message id", "version"}},
      {"61", {"message id", "version"}},
      {"64", {"message id", "version"}},
      {"16", {"message id", "version"}},
      {"62", {"message id", "version", "request id", "group", "tags"}},
      {"63", {"message id", "version", "request id"}},
      {"92", {"message id", "request id", "account", "model code"}},
      {"81", {"message id", "request id", "pattern"}},
      {"9",
       {"message id", "version", "request id", "contract id", "symbol", "security type", "expiry",
        "strike", "right", "multiplier", "exchange", "primary exchange", "currency", "local symbol",
        "trading class", "include expired", "security id type", "security id", "issuer id"}},
      // clang-format off
      {"3",
       {"message id", "order id", "contract id", "symbol", "security type", "expiry", "strike",
        "right", "multiplier", "exchange", "primary exchange", "currency", "local symbol",
        "trading class", "security id type", "security id", "action", "total quantity",
        "order type", "limit price", "aux price", "time in force", "OCA group", "account",
        "open/close", "origin", "order ref", "transmit", "parent id", "block order",
        "sweep to fill", "display size", "trigger method", "outside RTH", "hidden",
        "shares allocation", "discretionary amount", "good after time", "good till date",
        "FA group", "FA method", "FA percentage", "FA profile", "model code", "short sale slot",
        "designated location", "exempt code", "OCA type", "rule 80A", "settling firm",
        "all or none", "min quantity", "percent offset", "e-trade only", "firm quote only",
        "NBBO price cap", "auction strategy", "starting price", "stock ref price", "delta",
        "stock range lower", "stock range upper", "override percentage constraints",
        "volatility", "volatility type", "delta-neutral order type", "delta-neutral aux price",
        "continuous update", "reference price type", "trail stop price", "trailing percent",
        "scale init level size", "scale subs level size", "scale price increment",
        "scale table", "active start time", "active stop time", "hedge type",
        "opt out smart routing", "clearing account", "clearing intent", "not held",
        "delta-neutral contract", "algo strategy", "algo id", "what-if", "misc options",
        "solicited", "randomize size", "randomize price", "conditions", "adjusted order type",
        "trigger price", "limit price offset", "adjusted stop price", "adjusted stop limit price",
        "adjusted trailing amount", "adjustable trailing unit", "ext operator",
        "soft dollar tier name", "soft dollar tier value", "cash quantity",
        "MiFID II decision maker", "MiFID II decision algo", "MiFID II execution trader",
        "MiFID II execution algo", "don't use auto price for hedge", "OMS container",
        "discretionary up to limit price", "use price management algo", "duration",
        "post to ATS", "auto cancel parent", "advanced error override", "manual order time"}},
      // clang-format on
      {"4", {"message id", "version", "order id", "manual cancel time"}},
  };
  return *table;
}

// Sent by our client when a P&L stream is released while the connection is still up, which
// depends on the worker threads' schedule; a recording may or may not hold it.
const std::set<std::string> kNotCompared = {"93"};

// Requests whose ids the two clients choose on their own, and the field that holds the id.
const std::map<std::string, std::string> kRequestIds = {{"62", "request id"},
                                                        {"63", "request id"},
                                                        {"92", "request id"},
                                                        {"81", "request id"},
                                                        {"9", "request id"}};

// The match is one-way. With {"9", "strike", "0", ""}, our "0" against the peer's empty text
// passes, while our empty text against the peer's "0" is reported.
struct Allowance {
  std::string message, field, ours, theirs;
};

// Encodings that differ on the wire and mean the same to TWS, each pinned to both texts so any
// other difference in the field still fails. The package writes a field its caller left unset
// as the empty text, where ours writes the reference client's default; TWS reads an empty
// number or flag as 0.
const std::vector<Allowance>& allowances() {
  // The field texts have to equal the names in layouts() letter for letter, since allowed()
  // compares them with what field_name returns; an entry with another spelling never matches.
  static const auto* list = [] {
    auto* out = new std::vector<Allowance>;
    for (const char* f : {"contract id", "strike", "include expired"}) {
      out->push_back({"9", f, "0", ""});
    }
    // clang-format off
    for (const char* f :
         {"contract id", "strike", "origin", "parent id", "block order", "sweep to fill",
          "display size", "trigger method", "outside RTH", "hidden", "discretionary amount",
          "short sale slot", "OCA type", "all or none", "e-trade only", "firm quote only",
          "auction strategy", "override percentage constraints", "continuous update",
          "opt out smart routing", "not held", "what-if", "solicited", "randomize size",
          "randomize price", "adjustable trailing unit", "don't use auto price for hedge",
          "OMS container", "discretionary up to limit price", "auto cancel parent"}) {
      // clang-format on
      out->push_back({"3", f, "0", ""});
    }
    // -1 ("no exemption") is the reference clients' default, and ours; the package has no
    // default for it and leaves the field empty.
    out->push_back({"3", "exempt code", "-1", ""});
    return out;
  }();
  return *list;
}

bool allowed(const std::string& message, const std::string& field, const std::string& ours,
             const std::string& theirs) {
  return std::any_of(allowances().begin(), allowances().end(), [&](const Allowance& a) {
    return a.message == message && a.field == field && a.ours == ours && a.theirs == theirs;
  });
}

// An index past the layout still gets a label, so surplus fields can be reported: request "63" has
// three names, and index 3 becomes "field 3".
std::string field_name(const std::string& message, std::size_t i) {
  auto it = layouts().find(message);
  if (it != layouts().end() && i < it->second.size()) return it->second[i];
  return "field " + std::to_string(i);
}

// The whole text has to be consumed and fit a long long. "12" and "-5" pass; "12a" fails because
// parsing stops at the "a", and so do the empty text, a leading "+" or a leading space.
bool is_whole_number(const std::string& text) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// The quotes keep an empty field visible in a message.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Keeps the sending order within one message id, which the pairing relies on, but drops the order
// between different ids, so the two clients may interleave their requests differently. A request
// without fields is filed under the empty text.
std::map<std::string, std::vector<Fields>> by_message(const std::vector<Fields>& requests) {
  std::map<std::string, std::vector<Fields>> out;
  for (const auto& r : requests) out[r.empty() ? std::string() : r[0]].push_back(r);
  return out;
}

// The message must be a key of layouts(), or at() throws. An unknown field gives the length of the
// layout, which callers have to check against the size of the request.
std::size_t index_of(const std::string& message, const std::string& field) {
  const auto& names = layouts().at(message);
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), field) - names.begin());
}

// Appends all differences of one pair instead of stopping at the first. The id must be in
// layouts(); n counts from 0 and is printed from 1, so n = 0 reads "#1".
void compare_message(const std::string& id, std::size_t n, const Fields& ours, const Fields& theirs,
                     std::vector<std::string>& out) {
  const std::string where = "request " + id + " #" + std::to_string(n + 1);
  // Names are assigned by position, so a request of ours with another length than its layout means
  // that the labels in the lines below may be off.
  if (ours.size() != layouts().at(id).size()) {
    out.push_back(where + ": ours has " + std::to_string(ours.size()) + " fields, the layout " +
                  std::to_string(layouts().at(id).size()));
  }
  if (ours.size() != theirs.size()) {
    out.push_back(where + ": ours has " + std::to_string(ours.size()) + " fields, the peer's " +
                  std::to_string(theirs.size()));
  }
  auto id_field = kRequestIds.find(id);
  for (std::size_t i = 0; i < std::max(ours.size(), theirs.size()); ++i) {
    const std::string name = field_name(id, i);
    const std::string a = i < ours.size() ? ours[i] : "<none>";
    const std::string b = i < theirs.size() ? theirs[i] : "<none>";
    // Ids chosen independently need not be equal, so only their form is checked here;
    // check_cancel_ids covers their use within one side. The "order id" of "3" and "4" is not in
    // kRequestIds, so those must be the same text on both sides.
    if (id_field != kRequestIds.end() && name == id_field->second) {
      if (!is_whole_number(a) || !is_whole_number(b)) {
        out.push_back(where + " " + name + ": ours " + quoted(a) + ", the peer's " + quoted(b) +
                      "; both must be whole numbers");
      }
      continue;
    }
    if (a == b || allowed(id, name, a, b)) continue;
    out.push_back(where + " " + name + " (field " + std::to_string(i) + "): ours " + quoted(a) +
                  ", the peer's " + quoted(b));
  }
}

// A cancel names the id of the request it ends, on each side.
void check_cancel_ids(const std::string& side, std::map<std::string, std::vector<Fields>>& m,
                      const std::string& request, const std::string& cancel,
                      std::vector<std::string>& out) {
  // Only one request and one cancel form an unambiguous pair; other counts are left alone. The
  // lookup with [] adds an empty list for an id that was not sent, which is why the map is not
  // const.
  if (m[request].size() != 1 || m[cancel].size() != 1) return;
  std::size_t i = index_of(request, "request id"), j = index_of(cancel, "request id");
  const Fields& r = m[request][0];
  const Fields& c = m[cancel][0];
  // The indexes come from the layout, not from these requests, so a request cut short has to be
  // ruled out before its id is read.
  if (i < r.size() && j < c.size() && r[i] != c[j]) {
    out.push_back(side + ": request " + cancel + " cancels id " + c[j] + ", request " + request +
                  " had id " + r[i]);
  }
}

}  // namespace

std::vector<std::string> handshake_differences(const std::string& ours, const std::string& theirs) {
  std::vector<std::string> out;
  // Each client offers the range of server versions it speaks and the server picks one inside
  // both. The ranges start alike; ours ends at the one version whose layouts we speak, the
  // package's at its own newest, which is higher.
  const std::string ours_expected = "v100..176";
  // Ours has to match exactly, because the layouts describe version 176 alone; moving to another
  // version means changing this text, the 176 in the peer's check and the layouts together.
  if (ours != ours_expected) {
    out.push_back("our handshake offers " + quoted(ours) + ", expected " + quoted(ours_expected));
  }
  const std::string prefix = "v100..";
  // The order of the tests matters: substr needs the prefix to be there, and stoi throws on text
  // without a number. "v100..187" passes, "v100..175" fails on the value, and "v100.." fails
  // because nothing follows the prefix.
  if (theirs.rfind(prefix, 0) != 0 || !is_whole_number(theirs.substr(prefix.size())) ||
      std::stoi(theirs.substr(prefix.size())) < 176) {
    out.push_back("the peer's handshake offers " + quoted(theirs) +
                  ", expected v100..N with N >= 176");
  }
  return out;
}

std::vector<std::string> request_differences(const std::vector<Fields>& ours,
                                             const std::vector<Fields>& theirs) {
  std::vector<std::string> out;
  auto a = by_message(ours);
  auto b = by_message(theirs);
  // Only our own requests are searched for ids outside the table, so a new request in our client
  // fails the comparison until it gets a layout.
  for (const auto& [id, list] : a) {
    if (!layouts().count(id) && !kNotCompared.count(id)) {
      out.push_back("our client sent request " + id +
                    ", which this check does not cover: add it to the peer and the layouts");
    }
  }
  for (const auto& [id, names] : layouts()) {
    const auto& mine = a[id];
    const auto& peer = b[id];
    // Equal counts are not enough: zero on both sides is reported too, since the comparison would
    // otherwise pass without having looked at that message.
    if (mine.size() != peer.size() || mine.empty()) {
      out.push_back("request " + id + ": ours sent it " + std::to_string(mine.size()) +
                    " times, the peer " + std::to_string(peer.size()));
    }
    // Pairs only as many as both sides sent. With 3 of ours and 2 of the peer's, two pairs are
    // compared and the third shows up only in the count line above.
    for (std::size_t n = 0; n < std::min(mine.size(), peer.size()); ++n) {
      compare_message(id, n, mine[n], peer[n], out);
    }
  }
  // Each side is checked against its own ids, since the two clients number their requests
  // separately. A pair added here needs both messages in layouts(), each with a "request id"
  // field, because index_of looks them up there.
  for (const auto& [request, cancel] : {std::pair<std::string, std::string>{"62", "63"}}) {
    check_cancel_ids("ours", a, request, cancel, out);
    check_cancel_ids("the peer's", b, request, cancel, out);
  }
  return out;
}

}  // namespace tellaro::interop
