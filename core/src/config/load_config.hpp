#pragma once

#include <functional>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "credentials/secret_store.hpp"
#include "error.hpp"
#include "result.hpp"

namespace tellaro::config {

// "$APPDATA/tellaro/config.toml" when APPDATA is set; else "$XDG_CONFIG_HOME/tellaro/config.toml"
// when that is an absolute path; else "$HOME/.config/tellaro/config.toml" when HOME is not empty.
// A Config error "Cannot determine APPDATA directory" when APPDATA is not UTF-8 or none is known.
Result<std::string> config_path();

// Judges the record as read, without its credentials; an error ends the load.
using ConfigCheck = std::function<Result<void>(const Config&)>;

// Reads config.toml (the given path, else config_path()); a record that `check` refuses fails
// the load before the store is touched. When the file carries a non-empty `username` and
// `password`, both move into the credential store and the file is rewritten without them;
// whatever goes wrong in that move is absorbed. The returned record never holds the credentials.
Result<Config> load_config(const std::optional<std::string>& path, const ConfigCheck& check = {});
Result<Config> load_config(const std::optional<std::string>& path, credentials::SecretStore& store,
                           const ConfigCheck& check = {});

}  // namespace tellaro::config
