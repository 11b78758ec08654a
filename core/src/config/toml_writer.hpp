#pragma once

#include <string>
#include <string_view>

#include "config/config.hpp"

namespace tellaro::config {

// The config file as this program writes it: root values, then [broker], [account], [tui] and
// one [[hotkeys]] section per binding. `username`, `password` and the runtime fields never appear.
std::string render_config(const Config& config);

// A TOML basic string, fully escaped, so no text can end the string early or add keys.
std::string toml_string(std::string_view text);

// A float as written to the file: plain decimal, ".0" on whole values, "nan"/"inf" forms; the
// exponent form only for values too long for the reader in plain decimal (1e300, 5e-324).
std::string toml_float(double value);

}  // namespace tellaro::config
