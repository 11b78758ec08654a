/*
 * Turns TOML text into a Config. parse_config() has toml++ build a tree, then read_record() walks
 * it against constant tables of fields, each pairing a key with the function that reads its value;
 * nested records go through read_record() again. The first failure travels straight back up with
 * its source position and becomes the error text. Values are written into a Config that starts
 * with its defaults, so absent optional keys keep them unless their field names another default.
 */
#include "config/schema.hpp"

#include <fmt/format.h>
#include <toml++/toml.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "config/float_text.hpp"
#include "json/failure.hpp"

namespace tellaro::config {
namespace {

// A refused value and its place in the text. Readers return it as a Failure, where an empty
// optional means success, so `if (auto f = ...)` is the error branch.
struct SchemaError {
  std::string message;
  toml::source_position where;
};
using Failure = std::optional<SchemaError>;

Failure fail_at(const toml::node& node, std::string message) {
  return SchemaError{std::move(message), node.source().begin};
}

std::string float_description(double v) {
  // NaN and infinities are named here because plain_decimal_text() takes finite values: it looks
  // for an exponent that their text does not have.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return plain_decimal_text(v);
}

template <class T>
std::string streamed(const T& value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

// The found value as failure texts name it. A secret key names only the value's kind, so a
// misplaced password never reaches an error text.
std::string describe(const toml::node& node, bool reveal = true) {
  if (auto* v = node.as_boolean()) {
    return reveal ? fmt::format("boolean `{}`", v->get()) : "boolean";
  }
  if (auto* v = node.as_integer()) {
    return reveal ? fmt::format("integer `{}`", v->get()) : "integer";
  }
  if (auto* v = node.as_floating_point()) {
    return reveal ? fmt::format("floating point `{}`", float_description(v->get()))
                  : "floating point";
  }
  if (auto* v = node.as_string()) return reveal ? json::describe_string(v->get()) : "string";
  if (node.is_table()) return "map";
  if (node.is_array()) return "sequence";
  // Dates and times are the last kinds whose content would show, so a secret key stops here with
  // the bare kind.
  if (!reveal) return "datetime";
  if (auto* v = node.as_date_time()) return fmt::format("datetime `{}`", streamed(v->get()));
  if (auto* v = node.as_date()) return fmt::format("datetime `{}`", streamed(v->get()));
  if (auto* v = node.as_time()) return fmt::format("datetime `{}`", streamed(v->get()));
  return "datetime";
}

Failure wrong_type(const toml::node& node, std::string_view expected, bool reveal = true) {
  return fail_at(node,
                 fmt::format("invalid type: {}, expected {}", describe(node, reveal), expected));
}

// `out` changes just on success; with `reveal` false, the failure text leaves out the value found.
Failure read_text(const toml::node& node, std::string& out, bool reveal = true) {
  auto* s = node.as_string();
  if (!s) return wrong_type(node, "a string", reveal);
  out = s->get();
  return std::nullopt;
}

Failure read_optional_text(const toml::node& node, std::optional<std::string>& out,
                           bool reveal = true) {
  std::string text;
  if (auto f = read_text(node, text, reveal)) return f;
  // A key present with empty text gives a set but empty optional, which is distinct from an absent
  // key.
  out = std::move(text);
  return std::nullopt;
}

// Used for the credentials: a number given as a password is reported as "integer", without its
// digits.
Failure read_secret_text(const toml::node& node, std::optional<std::string>& out) {
  return read_optional_text(node, out, false);
}

Failure read_bool(const toml::node& node, bool& out) {
  auto* b = node.as_boolean();
  if (!b) return wrong_type(node, "a boolean");
  out = b->get();
  return std::nullopt;
}

Failure read_u64(const toml::node& node, std::uint64_t& out) {
  auto* i = node.as_integer();
  if (!i) return wrong_type(node, "u64");
  // TOML integers arrive as signed 64-bit values, so the sign is the one range test needed: -1 is
  // refused, and the largest accepted value is the signed maximum.
  if (i->get() < 0) {
    return fail_at(node, fmt::format("invalid value: {}, expected u64", describe(node)));
  }
  out = static_cast<std::uint64_t>(i->get());
  return std::nullopt;
}

Failure read_i32(const toml::node& node, std::optional<std::int32_t>& out) {
  auto* i = node.as_integer();
  if (!i) return wrong_type(node, "i32");
  std::int64_t v = i->get();
  // Checked while still 64 bits wide, since narrowing first would hide the overflow: 2147483647
  // passes, 2147483648 is refused.
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    return fail_at(node, fmt::format("invalid value: {}, expected i32", describe(node)));
  }
  out = static_cast<std::int32_t>(v);
  return std::nullopt;
}

Failure read_f64(const toml::node& node, std::optional<double>& out) {
  if (auto* f = node.as_floating_point()) {
    out = f->get();
  } else if (auto* i = node.as_integer()) {
    // A whole number is accepted too, so `quantity = 2` reads as 2.0.
    out = static_cast<double>(i->get());
  } else {
    return wrong_type(node, "f64");
  }
  return std::nullopt;
}

Failure unknown_variant(const toml::node& at, std::string_view name) {
  return fail_at(at, fmt::format("unknown variant `{}`, expected `dxtrade` or `ibkr`", name));
}

// A kind given as text ("ibkr") or as a one-entry table whose key names it ({ ibkr = {} }).
Failure read_broker_type(const toml::node& node, BrokerType& out) {
  if (auto* s = node.as_string()) {
    auto kind = parse_broker_type(s->get());
    if (!kind) return unknown_variant(node, s->get());
    out = *kind;
    return std::nullopt;
  }
  auto* table = node.as_table();
  if (!table) return fail_at(node, "wanted string or table");
  if (table->empty()) return fail_at(node, "wanted exactly 1 element, found 0 elements");
  if (table->size() > 1) return fail_at(node, "wanted exactly 1 element, more than 1 element");

  auto only = table->begin();  // its pair lives in the iterator
  const toml::key& key = only->first;
  const toml::node& value = only->second;
  auto kind = parse_broker_type(key.str());
  // An unknown name is reported at the table, not at the key inside it.
  if (!kind) return unknown_variant(node, key.str());
  // The kind carries no data, so its value may be an empty table or an empty array: { ibkr = {} }
  // is read, while { ibkr = 1 } fails with "expected table, found integer".
  if (auto* inner = value.as_table()) {
    if (!inner->empty()) return fail_at(value, "expected empty table");
  } else if (auto* inner_array = value.as_array()) {
    if (!inner_array->empty()) return fail_at(value, "expected empty array");
  } else {
    std::string_view found = value.is_string()           ? "string"
                             : value.is_integer()        ? "integer"
                             : value.is_floating_point() ? "float"
                             : value.is_boolean()        ? "boolean"
                                                         : "datetime";
    return fail_at(value, fmt::format("expected table, found {}", found));
  }
  out = *kind;
  return std::nullopt;
}

// One key of a record: its name, how its value is read, and whether it must be present.
template <class R>
struct Field {
  std::string_view key;
  // A plain function pointer, so the lambdas in the tables below must not capture; whatever they
  // need comes through the record.
  Failure (*read)(const toml::node&, R&);
  bool required = false;
  void (*when_absent)(R&) = nullptr;  // only where the record's own default does not serve
};

// toml++ keeps a table's keys sorted; the schema reads them in the order they were written.
std::vector<std::pair<const toml::key*, const toml::node*>> in_document_order(
    const toml::table& table) {
  // The pointers lead into `table`, which must outlive the returned list.
  std::vector<std::pair<const toml::key*, const toml::node*>> entries;
  for (const auto& [key, value] : table) entries.emplace_back(&key, &value);
  // This order decides which of several bad values is reported: with a bad [tui] written above a
  // bad [broker], the failure names the one in [tui].
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.first->source().begin < b.first->source().begin;
  });
  return entries;
}

// The table rule, the array form, or the invalid-type failure, for one record.
template <class R, std::size_t N>
Failure read_record(const toml::node& node, const std::array<Field<R>, N>& fields,
                    std::string_view name, R& out) {
  // Marks the fields that were present, for the missing-field test and for the defaults at the
  // end.
  std::array<bool, N> seen{};
  if (auto* table = node.as_table()) {
    for (const auto& [key, value] : in_document_order(*table)) {
      // A key that matches no field falls through this loop and is ignored, so unknown settings do
      // not fail the load.
      for (std::size_t i = 0; i < N; ++i) {
        if (fields[i].key != key->str()) continue;
        seen[i] = true;
        if (auto f = fields[i].read(*value, out)) return f;
        break;
      }
    }
    // Runs after the present keys are read, so a bad `client_id` is reported ahead of a missing
    // `base_url`. Among missing fields, the first in table order is named.
    for (std::size_t i = 0; i < N; ++i) {
      if (!seen[i] && fields[i].required) {
        return fail_at(node, fmt::format("missing field `{}`", fields[i].key));
      }
    }
  } else if (auto* array = node.as_array()) {
    // Elements are the fields by position; extra elements are never read.
    for (std::size_t i = 0; i < N; ++i) {
      // A short array is fine as long as the fields it leaves out are optional. The hotkey
      // ["Shift+X"] stops at i = 1, since `action` is required: "invalid length 1, expected struct
      // HotkeyBinding with 4 elements".
      if (i < array->size()) {
        seen[i] = true;
        if (auto f = fields[i].read(*array->get(i), out)) return f;
      } else if (fields[i].required) {
        return fail_at(node,
                       fmt::format("invalid length {}, expected {} with {} elements", i, name, N));
      }
    }
  } else {
    return wrong_type(node, name);
  }
  // Shared by the table and array forms, and reached just when nothing failed.
  for (std::size_t i = 0; i < N; ++i) {
    if (!seen[i] && fields[i].when_absent) fields[i].when_absent(out);
  }
  return std::nullopt;
}

// The order is part of the format, because the array form assigns elements by position; moving or
// inserting an entry changes what such files mean. `base_url` is required for either broker kind,
// and the runtime credentials have no entry, so a file cannot set them.
const std::array<Field<BrokerConfig>, 6> broker_fields{{
    {"broker_type",
     [](const toml::node& n, BrokerConfig& r) { return read_broker_type(n, r.broker_type); }},
    {"base_url", [](const toml::node& n, BrokerConfig& r) { return read_text(n, r.base_url); },
     true},
    {"gateway_address",
     [](const toml::node& n, BrokerConfig& r) { return read_optional_text(n, r.gateway_address); }},
    {"client_id", [](const toml::node& n, BrokerConfig& r) { return read_i32(n, r.client_id); }},
    {"username",
     [](const toml::node& n, BrokerConfig& r) { return read_secret_text(n, r.username); }},
    {"password",
     [](const toml::node& n, BrokerConfig& r) { return read_secret_text(n, r.password); }},
}};

// Both are optional: without `allow_live` the record keeps its default, false.
const std::array<Field<AccountConfig>, 2> account_fields{{
    {"id", [](const toml::node& n, AccountConfig& r) { return read_optional_text(n, r.id); }},
    {"allow_live",
     [](const toml::node& n, AccountConfig& r) { return read_bool(n, r.allow_live); }},
}};

const std::array<Field<TuiConfig>, 2> tui_fields{{
    {"refresh_ms", [](const toml::node& n, TuiConfig& r) { return read_u64(n, r.refresh_ms); }},
    {"debug_log",
     [](const toml::node& n, TuiConfig& r) { return read_optional_text(n, r.debug_log); }},
}};

// `key` and `action` must be given; an absent number stays unset rather than becoming zero.
const std::array<Field<HotkeyBinding>, 4> hotkey_fields{{
    {"key", [](const toml::node& n, HotkeyBinding& r) { return read_text(n, r.key); }, true},
    {"action", [](const toml::node& n, HotkeyBinding& r) { return read_text(n, r.action); }, true},
    {"quantity", [](const toml::node& n, HotkeyBinding& r) { return read_f64(n, r.quantity); }},
    {"price_offset",
     [](const toml::node& n, HotkeyBinding& r) { return read_f64(n, r.price_offset); }},
}};

Failure read_hotkeys(const toml::node& node, Config& config) {
  auto* array = node.as_array();
  if (!array) return wrong_type(node, "a sequence");
  // The key being present replaces the defaults altogether: `hotkeys = []` leaves no bindings,
  // whereas leaving the key out gives default_hotkeys().
  config.hotkeys.clear();
  for (const auto& element : *array) {
    // A fresh record for each element, so an optional number cannot carry over from the binding
    // before.
    HotkeyBinding binding;
    if (auto f = read_record(element, hotkey_fields, "struct HotkeyBinding", binding)) return f;
    config.hotkeys.push_back(std::move(binding));
  }
  return std::nullopt;
}

// Just `broker` is required. `hotkeys` needs its own absent rule because an untouched Config holds
// an empty list.
const std::array<Field<Config>, 5> config_fields{{
    {"broker",
     [](const toml::node& n, Config& c) {
       return read_record(n, broker_fields, "struct BrokerConfig", c.broker);
     },
     true},
    {"account",
     [](const toml::node& n, Config& c) {
       return read_record(n, account_fields, "struct AccountConfig", c.account);
     }},
    {"tui", [](const toml::node& n,
               Config& c) { return read_record(n, tui_fields, "struct TuiConfig", c.tui); }},
    {"hotkeys", read_hotkeys, false, [](Config& c) { c.hotkeys = default_hotkeys(); }},
    {"theme", [](const toml::node& n, Config& c) { return read_optional_text(n, c.theme); }},
}};

std::string reader_text(const toml::source_position& where, std::string_view message) {
  // Without a known position the message stands alone; both forms end in a newline.
  if (!where) return fmt::format("{}\n", message);
  return fmt::format("TOML parse error at line {}, column {}\n{}\n", where.line, where.column,
                     message);
}

}  // namespace

Result<Config, std::string> parse_config(std::string_view text) {
  toml::table document;
  // toml++ reports bad syntax by throwing; it is caught here so that callers get syntax and schema
  // failures in the same form.
  try {
    document = toml::parse(text);
  } catch (const toml::parse_error& e) {
    return reader_text(e.source().begin, e.description());
  }
  Config config;
  // A failure may leave `config` half filled, but it is a local that is dropped with the error
  // return.
  if (auto f = read_record(document, config_fields, "struct Config", config)) {
    return reader_text(f->where, f->message);
  }
  return config;
}

}  // namespace tellaro::config
