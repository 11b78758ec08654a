#include "json/record.hpp"

#include <fmt/format.h>

namespace tellaro::json::detail {

JsonError array_too_short(std::string_view expecting, std::size_t index, std::size_t count) {
  return JsonError{fmt::format("invalid length {}, expected {} with {} element{}", index, expecting,
                               count, count == 1 ? "" : "s")};
}

}  // namespace tellaro::json::detail
