#pragma once

// The records of the symbol-suggest reply, read straight from the reply text.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/failure.hpp"
#include "json/reader.hpp"

namespace tellaro::dxtrade {

// One instrument suggestion as the server sends it.
struct DxTradeSuggest {
  std::optional<nlohmann::json> id;  // any JSON value; null: none
  std::optional<std::string> name;
  std::optional<std::string> description;
  std::optional<std::string> type;
  std::optional<std::string> exchange;
  std::optional<double> tickSize;

  bool operator==(const DxTradeSuggest&) const = default;
};

struct MultiAssetRoot {
  std::vector<DxTradeSuggest> suggests;
};

// The whole reply; an absent root is a root with no suggestions.
struct MultiAssetSuggestResponse {
  MultiAssetRoot root;
};

// Reads the value of "root" where the reader stands. A record key met twice fails ("duplicate
// field `name`"), as does a wrong kind ("invalid type: null, expected a sequence"); every
// failure names its line and column.
json::JsonResult<MultiAssetRoot> suggest_response_from_reader(json::Reader& reader);

// The whole reply text; only white space may follow the value.
json::JsonResult<MultiAssetSuggestResponse> suggest_reply_from_text(std::string_view text);

}  // namespace tellaro::dxtrade
