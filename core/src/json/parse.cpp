/*
 * Runs a Reader over the text: read_value() first, then finish(), whose error replaces the value
 * already built.
 */
#include "json/parse.hpp"

namespace tellaro::json {

JsonResult<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth) {
  Reader reader(text, max_depth);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto end = reader.finish(); !end) return std::move(end).error();
  return value;
}

}  // namespace tellaro::json
