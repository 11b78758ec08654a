/*
 * Holds the non-template half of record reading: the short-array message, one-per-field failure
 * bookkeeping, and draining an array after a failure.
 */
#include "json/record.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tellaro::json::detail {

// `index` is the first missing field without a default, so it can exceed the array's length.
JsonError array_too_short(std::string_view expecting, std::size_t index, std::size_t count) {
  return JsonError{fmt::format("invalid length {}, expected {} with {} element{}", index, expecting,
                               count, count == 1 ? "" : "s")};
}

void FieldFailures::set(std::size_t field, std::string_view key, JsonError error) {
  erase(field);
  failures_.push_back({field, key, std::move(error)});
}

void FieldFailures::erase(std::size_t field) {
  std::erase_if(failures_, [field](const Failure& f) { return f.field == field; });
}

// Call only when any() holds, and once: the error is moved out.
JsonError FieldFailures::first() {
  auto lowest = std::min_element(failures_.begin(), failures_.end(),
                                 [](const Failure& a, const Failure& b) { return a.key < b.key; });
  return within(std::move(lowest->error), lowest->key);
}

JsonError finish_array_after(Reader& reader, JsonError failure) {
  for (;;) {
    auto more = reader.next_element();
    // Malformed text later in the array outranks `failure`, as a full parse would.
    if (!more) return std::move(more).error();
    if (!*more) return failure;
    if (auto c = reader.check_value(); !c) return std::move(c).error();
  }
}

}  // namespace tellaro::json::detail
