#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

#include "json/failure.hpp"
#include "json/reader.hpp"

namespace tellaro::json {

// Parses one whole JSON text into a dynamic value, through the pull reader: numbers keep their
// kind ("-0" is the double -0.0), a repeated object key keeps its last value, containers nest at
// most max_depth deep, only white space may follow the value. Never throws; a failure names line
// and column ("expected value at line 1 column 1").
JsonResult<nlohmann::json> parse_json(std::string_view text,
                                      std::size_t max_depth = Reader::kDefaultMaxDepth);

}  // namespace tellaro::json
