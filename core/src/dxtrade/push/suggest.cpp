/*
 * Reads a symbol-suggest reply from JSON text into records through field tables, one table per
 * record type. Reading goes from the reply to its root, then to the list and each suggestion, and
 * the first failure is passed back up. NullRefused wraps the record and list levels so that a null
 * there gets its own error. One entry point takes a whole text, the other a reader already
 * standing at the root value.
 */
#include "dxtrade/push/suggest.hpp"

#include <array>

#include "json/record.hpp"

namespace tellaro::dxtrade {
namespace {

// Named constants rather than literals, because NullRefused takes its Expecting as a reference
// template argument, which cannot bind to a string literal.
constexpr std::string_view kSequence = "a sequence";
constexpr std::string_view kSuggestRecord = "struct DxTradeSuggest";
constexpr std::string_view kRootRecord = "struct MultiAssetRoot";
constexpr std::string_view kResponseRecord = "struct MultiAssetSuggestResponse";

// Read from text, a null where a record or list stands is described as "null".
template <class Inner, const std::string_view& Expecting>
struct NullRefused {
  using Value = typename Inner::Value;
  // A value already built goes straight to the inner rule, which words its own failure on null.
  static json::JsonResult<Value> from_value(nlohmann::json&& value) {
    return Inner::from_value(std::move(value));
  }
  static json::JsonResult<Value> from_reader(json::Reader& reader) {
    auto kind = reader.peek();
    if (!kind) return std::move(kind).error();
    // Peeking leaves the value unread, so the inner rule still starts at its beginning when it is
    // not null.
    if (*kind == json::Reader::Kind::Null) {
      // The null is consumed before the error is made, so the reader stands behind it when
      // error_here is called.
      if (auto s = reader.skip_value(); !s) return std::move(s).error();
      return reader.error_here(json::invalid_type_text("null", Expecting).message);
    }
    return Inner::from_reader(reader);
  }
};

using SuggestList =
    NullRefused<json::rule::List<NullRefused<json::rule::Record<DxTradeSuggest>, kSuggestRecord>>,
                kSequence>;

}  // namespace
}  // namespace tellaro::dxtrade

namespace tellaro::json {

template <>
struct RecordTable<dxtrade::DxTradeSuggest> {
  using S = dxtrade::DxTradeSuggest;
  static constexpr std::string_view expecting = dxtrade::kSuggestRecord;
  static constexpr std::array fields = {
      field<&S::id, rule::AnyValue>("id"),
      field<&S::name, rule::OptionalText>("name"),
      field<&S::description, rule::OptionalText>("description"),
      field<&S::type, rule::OptionalText>("type"),
      field<&S::exchange, rule::OptionalText>("exchange"),
      field<&S::tickSize, rule::OptionalF64>("tickSize"),
  };
};

// Absent and null differ here: {} gives an empty list, while {"suggests":null} fails.
template <>
struct RecordTable<dxtrade::MultiAssetRoot> {
  static constexpr std::string_view expecting = dxtrade::kRootRecord;
  static constexpr std::array fields = {
      field<&dxtrade::MultiAssetRoot::suggests, dxtrade::SuggestList, Absence::Default>("suggests"),
  };
};

// Root is named once so that the field below and suggest_response_from_reader apply the same rule
// to the root value.
template <>
struct RecordTable<dxtrade::MultiAssetSuggestResponse> {
  using R = dxtrade::MultiAssetSuggestResponse;
  using Root = dxtrade::NullRefused<rule::Record<dxtrade::MultiAssetRoot>, dxtrade::kRootRecord>;
  static constexpr std::string_view expecting = dxtrade::kResponseRecord;
  static constexpr std::array fields = {
      field<&R::root, Root, Absence::Default>("root"),
  };
};

}  // namespace tellaro::json

namespace tellaro::dxtrade {

json::JsonResult<MultiAssetRoot> suggest_response_from_reader(json::Reader& reader) {
  return json::RecordTable<MultiAssetSuggestResponse>::Root::from_reader(reader);
}

json::JsonResult<MultiAssetSuggestResponse> suggest_reply_from_text(std::string_view text) {
  json::Reader reader(text);
  auto reply =
      NullRefused<json::rule::Record<MultiAssetSuggestResponse>, kResponseRecord>::from_reader(
          reader);
  if (!reply) return reply;
  // Without this check, text after a complete value would go unnoticed: {} followed by x reads as
  // a reply and fails only here.
  if (auto end = reader.finish(); !end) return std::move(end).error();
  return reply;
}

}  // namespace tellaro::dxtrade
