#pragma once

#include <string>
#include <string_view>

#include "config/config.hpp"
#include "result.hpp"

namespace tellaro::config {

// Parses a config.toml text into a Config. A failure gives the TOML reader's text: the line
// "TOML parse error at line L, column C", the message, and a closing line break.
Result<Config, std::string> parse_config(std::string_view text);

}  // namespace tellaro::config
