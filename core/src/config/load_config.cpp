#include "config/load_config.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "config/config_file.hpp"
#include "config/schema.hpp"
#include "config/toml_writer.hpp"
#include "text/utf8.hpp"

namespace tellaro::config {
namespace {

// The user name first, the password only after it; nothing is rolled back, so a stored user
// name stays when the password fails. True when both are stored.
bool move_into_store(credentials::SecretStore& store, const std::string& username,
                     const std::string& password) {
  for (const auto& [name, text] : {std::pair{"username", &username}, {"password", &password}}) {
    auto entry = store.entry(name);
    if (!entry) return false;
    if (!store.store(entry.value(), *text)) return false;
  }
  return true;
}

void rewrite_without_credentials(const std::string& path, const Config& config) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(parent, ec);
    if (ec) return;
  }
  (void)replace_file_atomically(path, render_config(config));
}

constexpr const char* kNoConfigFolder = "Cannot determine APPDATA directory";

// `folder` joined with `rest`; an empty folder gives `rest` alone (relative).
std::string under(std::string folder, const char* rest) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder + rest;
}

}  // namespace

Result<std::string> config_path() {
  // APPDATA wins whenever it is set, even empty, so a setup that relies on it keeps working.
  if (const char* appdata = std::getenv("APPDATA")) {
    if (!text::is_valid_utf8(appdata)) return BrokerError::config(kNoConfigFolder);
    return under(appdata, "tellaro/config.toml");
  }
  // The desktop's own folder: an empty or relative XDG_CONFIG_HOME counts as unset, as
  // every other program treats it; an empty HOME names no home at all.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/' && text::is_valid_utf8(xdg)) return under(xdg, "tellaro/config.toml");
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0' && text::is_valid_utf8(home)) {
    return under(home, ".config/tellaro/config.toml");
  }
  return BrokerError::config(kNoConfigFolder);
}

Result<Config> load_config(const std::optional<std::string>& path, const ConfigCheck& check) {
  credentials::SystemSecretStore store;
  return load_config(path, store, check);
}

Result<Config> load_config(const std::optional<std::string>& given, credentials::SecretStore& store,
                           const ConfigCheck& check) {
  std::string path;
  if (given) {
    path = *given;
  } else {
    auto found = config_path();
    if (!found) return std::move(found).error();
    path = std::move(found).value();
  }

  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return BrokerError::config(
        fmt::format("Config file not found: {}. Copy config.example.toml to {}", path, path));
  }
  auto content = read_whole_file(path);
  if (!content)
    return BrokerError::config(fmt::format("Failed to read {}: {}", path, content.error().message));
  if (!text::is_valid_utf8(content.value())) {
    return BrokerError::config(
        fmt::format("Failed to read {}: stream did not contain valid UTF-8", path));
  }
  auto parsed = parse_config(content.value());
  if (!parsed)
    return BrokerError::config(fmt::format("Failed to parse {}: {}", path, parsed.error()));

  Config config = std::move(parsed).value();
  std::optional<std::string> username = std::exchange(config.broker.username, std::nullopt);
  std::optional<std::string> password = std::exchange(config.broker.password, std::nullopt);
  // Before the credentials move: a record that cannot work ends the run at once.
  if (check) {
    if (auto checked = check(config); !checked) return std::move(checked).error();
  }
  if (username && password && !username->empty() && !password->empty() &&
      move_into_store(store, *username, *password)) {
    rewrite_without_credentials(path, config);
  }
  return config;
}

}  // namespace tellaro::config
