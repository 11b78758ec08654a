#pragma once

// One generic record reader for every record read from JSON: the model records, the push-channel
// wire records and the reply records. A record describes its fields once, in declaration order,
// and the reader handles both record forms:
//
// - an object: each member whose key (exact byte comparison) names a field is read by the
//   field's rule; other keys are skipped with their values; a field read twice from text fails
//   with "duplicate field `{key}`" (a dynamic value cannot repeat a key); after the last member
//   each absent field takes its Absence rule ("missing field `{key}`" for Required);
// - an array: element i is read into field i; a short array leaves the rest to their Absence
//   rules; a longer one fails after the fields are read, from a value with
//   "invalid length {n}, expected fewer elements in array", from text with "trailing characters";
// - anything else: "invalid type: {found}, expected {RecordTable<R>::expecting}".
//
// A failure inside a field or a list element names its way out in the error's `where`: the
// field's key, the element's index (JsonStep), innermost first. The message stays as it was.
//
// Declaring a record (in the .cpp that reads it, in namespace tellaro::json; a record that is
// nested by a rule must be declared before the record that nests it):
//
//   template <>
//   struct RecordTable<QuoteWire> {
//     static constexpr std::string_view expecting = "struct QuoteWire";
//     static constexpr std::array fields = {
//         // Text is Required by default (absent: "missing field `symbol`").
//         field<&QuoteWire::symbol, rule::Text>("symbol"),
//         field<&QuoteWire::bid, rule::Nullable<rule::F64>>("bid"),
//         // Overriding the rule's absence: an absent size stays 0.
//         field<&QuoteWire::size, rule::I64, Absence::Default>("size"),
//         field<&QuoteWire::levels, rule::List<rule::Record<LevelWire>>>("levels"),
//         // Through a setter: void set_date(QuoteWire&, std::optional<std::int64_t>&&).
//         field_set<&set_date, rule::OptionalI64>("date"),
//     };
//   };
//
// then read it with record_from_value<QuoteWire>(std::move(value)),
// record_from_reader<QuoteWire>(reader) or record_from_text<QuoteWire>(text). A record has at
// most 64 fields and must be default-constructible (its default is what Absence::Default
// leaves). Field rules, and how to add one: rules.hpp.
//
// record_from_stream<QuoteWire>(reader) reads text with the rules of a value instead, as if the
// text had been parsed first and record_from_value() had read the result, without building it:
// a repeated key keeps its last value, the first failure in ascending key order is the one given
// (none with a position), and the rest of the value is still checked to its end, so that a
// malformed text fails as its parse would. A failing stream read has either failed the reader
// (the text is malformed: stop there) or consumed its whole value.

#include <algorithm>
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "json/failure.hpp"
#include "json/reader.hpp"
#include "json/rules.hpp"

namespace tellaro::json {

template <class R>
struct Field {
  std::string_view key;
  JsonResult<void> (*from_value)(R&, nlohmann::json&&);
  JsonResult<void> (*from_reader)(R&, Reader&);
  JsonResult<void> (*from_stream)(R&, Reader&);
  Absence absence = Absence::Default;
};

// Specialize for each record: `expecting` (the record's expectation text, "struct Order") and
// `fields` (a constexpr std::array of Field<R>, in declaration order).
template <class R>
struct RecordTable;

namespace detail {

template <class M>
struct MemberOf;
template <class C, class M>
struct MemberOf<M C::*> {
  using Record = C;
};
template <class F>
struct SetterOf;
template <class C, class V>
struct SetterOf<void (*)(C&, V&&)> {
  using Record = C;
};

template <class Rule>
constexpr Absence rule_absence() {
  if constexpr (requires { Rule::absence; }) {
    return Rule::absence;
  } else {
    return Absence::Default;
  }
}

// Which rules a record read from text follows: those of reply text (record_from_reader) or those
// of a value (record_from_stream).
enum class From { Reader, Stream };

template <class Rule>
JsonResult<typename Rule::Value> rule_from_stream(Reader& reader);

// A field read from text: the rule's own from_reader, else as rule_from_stream reads it, with a
// failure of the rule placed just after the value.
template <class Rule>
JsonResult<typename Rule::Value> rule_from_reader(Reader& reader) {
  if constexpr (requires { Rule::from_reader(reader); }) {
    return Rule::from_reader(reader);
  } else {
    auto result = rule_from_stream<Rule>(reader);
    if (!result && !reader.failed()) return reader.error_here(result.error().message);
    return result;
  }
}

// A field read from text with the rules of a value: the rule's own from_stream, else
// read_value() + from_value(); a number goes to the rule's from_number (else to from_value() of
// the number alone), and null to its from_null, without a value.
template <class Rule>
JsonResult<typename Rule::Value> rule_from_stream(Reader& reader) {
  if constexpr (requires { Rule::from_stream(reader); }) {
    return Rule::from_stream(reader);
  } else {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    if (*kind == Reader::Kind::Number) {
      auto number = reader.read_number();
      if (!number) return std::move(number).error();
      if constexpr (requires { Rule::from_number(*number); }) {
        return Rule::from_number(*number);
      } else {
        return Rule::from_value(number->value());
      }
    }
    if constexpr (requires { Rule::from_null(); }) {
      if (*kind == Reader::Kind::Null) {
        if (auto s = reader.skip_value(); !s) return std::move(s).error();
        return Rule::from_null();
      }
    }
    auto value = reader.read_value();
    if (!value) return std::move(value).error();
    return Rule::from_value(std::move(*value));
  }
}

// Stores what a field's rule gave: into a data member, or through a setter.
template <auto Target, class R, class V>
void store(R& record, V&& value) {
  if constexpr (std::is_member_object_pointer_v<decltype(Target)>) {
    record.*Target = std::forward<V>(value);
  } else {
    Target(record, std::forward<V>(value));
  }
}

template <auto Target, class Rule, class R>
JsonResult<void> field_from_value(R& record, nlohmann::json&& value) {
  auto result = Rule::from_value(std::move(value));
  if (!result) return std::move(result).error();
  store<Target>(record, std::move(*result));
  return {};
}

template <auto Target, class Rule, From F, class R>
JsonResult<void> field_from_text(R& record, Reader& reader) {
  // A rule that reads into the member's place does so where it would have read from the stream.
  if constexpr (std::is_member_object_pointer_v<decltype(Target)> &&
                requires { Rule::stream_into(reader, record.*Target); } &&
                (F == From::Stream || !requires { Rule::from_reader(reader); })) {
    auto r = Rule::stream_into(reader, record.*Target);
    if (F == From::Reader && !r && !reader.failed()) return reader.error_here(r.error().message);
    return r;
  } else {
    // A number for a rule that takes one is read and stored here, in one step; anything else
    // as the rule reads it.
    if constexpr (
        requires(const Reader::Number& n) { Rule::from_number(n); } &&
        !requires { Rule::from_stream(reader); } && !requires { Rule::from_reader(reader); }) {
      auto kind = reader.peek();
      if (!kind) return std::move(kind).error();
      if (*kind == Reader::Kind::Number) {
        auto number = reader.read_number();
        if (!number) return std::move(number).error();
        auto value = Rule::from_number(*number);
        if (!value) {
          if constexpr (F == From::Reader) return reader.error_here(value.error().message);
          return std::move(value).error();
        }
        store<Target>(record, std::move(*value));
        return {};
      }
    }
    auto result =
        F == From::Stream ? rule_from_stream<Rule>(reader) : rule_from_reader<Rule>(reader);
    if (!result) return std::move(result).error();
    store<Target>(record, std::move(*result));
    return {};
  }
}

template <auto Target, class Rule, Absence A, class R>
constexpr Field<R> make_field(std::string_view key) {
  return {key, &field_from_value<Target, Rule, R>, &field_from_text<Target, Rule, From::Reader, R>,
          &field_from_text<Target, Rule, From::Stream, R>, A};
}

// A failure of a record or list read from text: reply text gives it the position just after what
// was read; a stream read, as a value would, none.
template <From F>
JsonError placed(const Reader& reader, JsonError error) {
  if constexpr (F == From::Stream) {
    return error;
  } else {
    return reader.error_here(error.message);
  }
}

// A value of a record or list read from text that is not of the kind expected.
template <From F>
JsonError wrong_kind(Reader& reader, std::string_view expecting) {
  auto other = reader.read_value();
  if (!other) return std::move(other).error();
  return placed<F>(reader, invalid_type(*other, expecting));
}

template <class Word>
TELLARO_READER_INLINE Word load_word(const char* p) {
  Word w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// A field's key and a key read: sizes first, so that most other keys cost no byte comparison;
// then whole words (the last one overlapping), never reading past either key.
TELLARO_READER_INLINE bool same_key(std::string_view field, std::string_view key) {
  const std::size_t n = key.size();
  if (field.size() != n) return false;
  const char* a = field.data();
  const char* b = key.data();
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load_word<std::uint64_t>(a + i) != load_word<std::uint64_t>(b + i)) return false;
    }
    return load_word<std::uint64_t>(a + n - 8) == load_word<std::uint64_t>(b + n - 8);
  }
  if (n >= 4) {
    return load_word<std::uint32_t>(a) == load_word<std::uint32_t>(b) &&
           load_word<std::uint32_t>(a + n - 4) == load_word<std::uint32_t>(b + n - 4);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The field of `key`, or -1, looking from field `next` onwards first: keys mostly come in
// declaration order, with the fields a sender leaves out skipped.
template <class R>
TELLARO_READER_INLINE int find_field(std::string_view key, std::size_t next = 0) {
  const auto& fields = RecordTable<R>::fields;
  for (std::size_t i = next; i < fields.size(); ++i) {
    if (same_key(fields[i].key, key)) return static_cast<int>(i);
  }
  for (std::size_t i = 0; i < next && i < fields.size(); ++i) {
    if (same_key(fields[i].key, key)) return static_cast<int>(i);
  }
  return -1;
}

// The failure of a field (`key`) or of a list element (`index`) as seen from the value around it.
inline JsonError within(JsonError error, std::string_view key, std::size_t index = 0) {
  error.where.push_back({key, index});
  return error;
}

// "invalid length {index}, expected {expecting} with {count} elements"
JsonError array_too_short(std::string_view expecting, std::size_t index, std::size_t count);

// The failing fields of an object read by record_from_stream: a later value of a key replaces
// the failure of an earlier one, and the failure given is that of the lowest key, the first one
// record_from_value() would meet.
class FieldFailures {
 public:
  bool any() const { return !failures_.empty(); }
  void set(std::size_t field, std::string_view key, JsonError error);
  void clear(std::size_t field) {
    if (!failures_.empty()) erase(field);
  }
  JsonError first();

 private:
  struct Failure {
    std::size_t field;
    std::string_view key;
    JsonError error;
  };
  void erase(std::size_t field);
  std::vector<Failure> failures_;
};

// A long list grows once, not by doubling: after its first elements, room for as many more as
// the rest of the text would hold at their size (capped at a few dozen bytes of room per byte of
// text). Room not used is never touched, so it costs no resident memory.
inline constexpr std::size_t kListSample = 16;
template <class T>
void reserve_rest(std::vector<T>& list, const Reader& reader, std::size_t list_start) {
  constexpr std::size_t kRoomPerByte = 32;
  const std::size_t per_element =
      std::max<std::size_t>(1, (reader.consumed() - list_start) / list.size());
  const std::size_t more =
      std::min(reader.remaining() / per_element, kRoomPerByte * reader.remaining() / sizeof(T));
  list.reserve(list.size() + more);
}

// The first failure of an array's elements, the rest of the array checked to its end.
JsonError finish_array_after(Reader& reader, JsonError failure);

}  // namespace detail

// A field stored into a data member: field<&R::member, Rule>("key").
template <auto Member, class Rule, Absence A = detail::rule_absence<Rule>()>
constexpr Field<typename detail::MemberOf<decltype(Member)>::Record> field(std::string_view key) {
  return detail::make_field<Member, Rule, A, typename detail::MemberOf<decltype(Member)>::Record>(
      key);
}

// A field handed to a setter: field_set<&set_x, Rule>("key") with
// void set_x(R&, typename Rule::Value&&).
template <auto Setter, class Rule, Absence A = detail::rule_absence<Rule>()>
constexpr Field<typename detail::SetterOf<decltype(Setter)>::Record> field_set(
    std::string_view key) {
  return detail::make_field<Setter, Rule, A, typename detail::SetterOf<decltype(Setter)>::Record>(
      key);
}

// Reads a record from a dynamic value (taken over).
template <class R>
JsonResult<R> record_from_value(nlohmann::json&& value) {
  using Table = RecordTable<R>;
  constexpr std::size_t n = Table::fields.size();
  static_assert(n <= 64, "a record has at most 64 fields");
  R record{};
  if (auto* object = value.get_ptr<nlohmann::json::object_t*>()) {
    std::bitset<64> seen;
    for (auto& [key, member] : *object) {
      const int i = detail::find_field<R>(key);
      if (i < 0) continue;
      seen.set(static_cast<std::size_t>(i));
      if (auto r = Table::fields[i].from_value(record, std::move(member)); !r) {
        return detail::within(std::move(r).error(), Table::fields[i].key);
      }
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen.test(i) && Table::fields[i].absence == Absence::Required) {
        return missing_field(Table::fields[i].key);
      }
    }
    return record;
  }
  if (auto* array = value.get_ptr<nlohmann::json::array_t*>()) {
    const std::size_t count = array->size() < n ? array->size() : n;
    for (std::size_t i = 0; i < count; ++i) {
      if (auto r = Table::fields[i].from_value(record, std::move((*array)[i])); !r) {
        return detail::within(std::move(r).error(), Table::fields[i].key);
      }
    }
    for (std::size_t i = count; i < n; ++i) {
      if (Table::fields[i].absence != Absence::Default) {
        return detail::array_too_short(Table::expecting, i, n);
      }
    }
    if (array->size() > n) return invalid_length(array->size(), "fewer elements in array");
    return record;
  }
  return invalid_type(value, Table::expecting);
}

namespace detail {

template <class R>
constexpr bool keys_distinct() {
  const auto& fields = RecordTable<R>::fields;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    for (std::size_t j = i + 1; j < fields.size(); ++j) {
      if (fields[i].key == fields[j].key) return false;
    }
  }
  return true;
}

// record_from_reader and record_from_stream: one walk of the object or array into `record` (a
// default record), F telling what a repeated key, an unknown key or element, a failing field and
// a long array do.
template <class R, From F>
JsonResult<void> record_into(Reader& reader, R& record) {
  using Table = RecordTable<R>;
  constexpr std::size_t n = Table::fields.size();
  constexpr bool stream = F == From::Stream;
  static_assert(n <= 64, "a record has at most 64 fields");
  static_assert(keys_distinct<R>(), "a record's keys are distinct");
  auto kind = reader.peek();
  if (!kind) return std::move(kind).error();
  if (*kind == Reader::Kind::Object) {
    if (auto b = reader.begin_object(); !b) return std::move(b).error();
    std::bitset<64> seen;
    // A stream reads every field before it gives one failure.
    [[maybe_unused]] std::conditional_t<stream, FieldFailures, std::monostate> failures;
    std::size_t next = 0;
    for (;;) {
      auto key = reader.next_key();
      if (!key) return std::move(key).error();
      if (!*key) break;
      const int i = find_field<R>(**key, next);
      if (i < 0) {
        auto s = stream ? reader.check_value() : reader.skip_value();
        if (!s) return std::move(s).error();
        continue;
      }
      const auto index = static_cast<std::size_t>(i);
      next = index + 1;
      if constexpr (!stream) {
        if (seen.test(index)) return placed<F>(reader, duplicate_field(Table::fields[index].key));
      }
      seen.set(index);
      if constexpr (stream) {
        if (auto r = Table::fields[index].from_stream(record, reader); r) {
          failures.clear(index);
        } else {
          if (reader.failed()) return std::move(r).error();
          failures.set(index, Table::fields[index].key, std::move(r).error());
        }
      } else {
        if (auto r = Table::fields[index].from_reader(record, reader); !r) {
          return within(std::move(r).error(), Table::fields[index].key);
        }
      }
    }
    if constexpr (stream) {
      if (failures.any()) return failures.first();
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (!seen.test(i) && Table::fields[i].absence == Absence::Required) {
        return placed<F>(reader, missing_field(Table::fields[i].key));
      }
    }
    return {};
  }
  if (*kind == Reader::Kind::Array) {
    if (auto b = reader.begin_array(); !b) return std::move(b).error();
    std::size_t count = 0;
    bool closed = false;
    for (;; ++count) {
      auto more = reader.next_element();
      if (!more) return std::move(more).error();
      if (!*more) {
        closed = true;
        break;
      }
      if (count >= n) {
        if constexpr (!stream) break;  // "trailing characters", below
        if (auto c = reader.check_value(); !c) return std::move(c).error();
        continue;
      }
      if constexpr (stream) {
        if (auto r = Table::fields[count].from_stream(record, reader); !r) {
          if (reader.failed()) return std::move(r).error();
          return finish_array_after(reader, within(std::move(r).error(), Table::fields[count].key));
        }
      } else {
        if (auto r = Table::fields[count].from_reader(record, reader); !r) {
          return within(std::move(r).error(), Table::fields[count].key);
        }
      }
    }
    for (std::size_t i = count; i < n; ++i) {
      if (Table::fields[i].absence != Absence::Default) {
        return placed<F>(reader, array_too_short(Table::expecting, i, n));
      }
    }
    if (!closed) return reader.error_at_next("trailing characters");
    if (count > n) return invalid_length(count, "fewer elements in array");
    return {};
  }
  return wrong_kind<F>(reader, Table::expecting);
}

template <class R, From F>
JsonResult<R> record_from(Reader& reader) {
  R record{};
  if (auto r = record_into<R, F>(reader, record); !r) return std::move(r).error();
  return record;
}

}  // namespace detail

// Reads a record from text, the reader standing where its value starts.
template <class R>
JsonResult<R> record_from_reader(Reader& reader) {
  return detail::record_from<R, detail::From::Reader>(reader);
}

// Reads a record from text with the rules of a value (see the top of this file), the reader
// standing where its value starts.
template <class R>
JsonResult<R> record_from_stream(Reader& reader) {
  return detail::record_from<R, detail::From::Stream>(reader);
}

// Reads one whole text as a record: the record, then only white space.
template <class R>
JsonResult<R> record_from_text(std::string_view text) {
  Reader reader(text);
  auto record = record_from_reader<R>(reader);
  if (!record) return record;
  if (auto end = reader.finish(); !end) return std::move(end).error();
  return record;
}

namespace rule {

// A nested record (object or array form); anything else fails with the record's expectation.
// Required when absent unless the field says otherwise.
template <class R>
struct Record {
  using Value = R;
  static constexpr Absence absence = Absence::Required;
  static JsonResult<Value> from_value(nlohmann::json&& value) {
    return record_from_value<R>(std::move(value));
  }
  static JsonResult<Value> from_reader(Reader& reader) { return record_from_reader<R>(reader); }
  static JsonResult<Value> from_stream(Reader& reader) { return record_from_stream<R>(reader); }
  // Into a default record, as from_reader (F Reader) or from_stream (F Stream) read it.
  template <detail::From F>
  static JsonResult<void> into(Reader& reader, R& record) {
    return detail::record_into<R, F>(reader, record);
  }
};

template <class R>
using OptionalRecord = Nullable<Record<R>>;

// An array whose elements are read by the rule Elem, in order; the first failing element fails
// the list. Anything else, null included, fails, expecting "a sequence". Required when absent
// unless the field says otherwise (Absence::Default gives the empty list).
template <class Elem>
struct List {
  using Value = std::vector<typename Elem::Value>;
  static constexpr Absence absence = Absence::Required;
  static JsonResult<Value> from_value(nlohmann::json&& value) {
    auto* array = value.get_ptr<nlohmann::json::array_t*>();
    if (array == nullptr) return invalid_type(value, "a sequence");
    Value list;
    list.reserve(array->size());
    for (auto& element : *array) {
      auto item = Elem::from_value(std::move(element));
      if (!item) return detail::within(std::move(item).error(), {}, list.size());
      list.push_back(std::move(*item));
    }
    return list;
  }
  static JsonResult<Value> from_reader(Reader& reader) {
    return from_text<detail::From::Reader>(reader);
  }
  static JsonResult<Value> from_stream(Reader& reader) {
    return from_text<detail::From::Stream>(reader);
  }
  // from_stream, handing each element to each(element) once it is read, while it is at hand.
  template <class Each>
  static JsonResult<Value> from_stream_each(Reader& reader, const Each& each) {
    return from_text<detail::From::Stream>(reader, each);
  }

 private:
  static constexpr auto kNothing = [](typename Elem::Value&) {};

  template <detail::From F, class Each = decltype(kNothing)>
  static JsonResult<Value> from_text(Reader& reader, const Each& each = kNothing) {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    if (*kind != Reader::Kind::Array) return detail::wrong_kind<F>(reader, "a sequence");
    if (auto b = reader.begin_array(); !b) return std::move(b).error();
    [[maybe_unused]] const std::size_t start = reader.consumed();
    Value list;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::move(more).error();
      if (!*more) return list;
      // A record is read into its place in the list; other elements are moved there.
      auto read = [&reader, &list]() -> JsonResult<void> {
        if constexpr (requires { Elem::template into<F>(reader, list.emplace_back()); }) {
          auto r = Elem::template into<F>(reader, list.emplace_back());
          if (!r) list.pop_back();
          return r;
        } else {
          auto item = F == detail::From::Stream ? detail::rule_from_stream<Elem>(reader)
                                                : detail::rule_from_reader<Elem>(reader);
          if (!item) return std::move(item).error();
          list.push_back(std::move(*item));
          return {};
        }
      };
      if constexpr (F == detail::From::Stream) {
        if (auto r = read(); !r) {
          if (reader.failed()) return std::move(r).error();
          return detail::finish_array_after(reader,
                                            detail::within(std::move(r).error(), {}, list.size()));
        }
        each(list.back());
        if (list.size() == detail::kListSample) detail::reserve_rest(list, reader, start);
      } else {
        if (auto r = read(); !r) return detail::within(std::move(r).error(), {}, list.size());
        each(list.back());
      }
    }
  }
};

template <class Elem>
using OptionalList = Nullable<List<Elem>>;

}  // namespace rule
}  // namespace tellaro::json
