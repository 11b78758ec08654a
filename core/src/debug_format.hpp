#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tellaro::debug_format {

// Debug forms of values in diagnostic lines: "text" quoted and escaped, Some(..)/None,
// numbers in their shortest exact form with a fraction (1.0, 1e16, 1e-7).
std::string quoted(std::string_view text);
std::string number(double value);
std::string optional_text(const std::optional<std::string>& value);
std::string optional_number(const std::optional<double>& value);
std::string text_list(const std::vector<std::string>& list);
std::string text_map(const std::unordered_map<std::string, std::string>& map);
std::string route_map(
    const std::unordered_map<std::string, std::unordered_map<std::string, std::string>>& map);

}  // namespace tellaro::debug_format
