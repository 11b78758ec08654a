// The independent TWS client of the interoperability test: Node.js running tws_peer.js on top of
// the npm package that scripts/setup installs outside the repository.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace tellaro::interop {

// The package and the version it is pinned at.
inline constexpr const char* kPeerPackage = "@stoqey/ib";
inline constexpr const char* kPeerVersion = "1.6.10";

struct PeerSetup {
  std::filesystem::path node;
  std::filesystem::path node_modules;
  std::filesystem::path script;
};

// `node` from PATH; none when it is not installed.
std::optional<std::filesystem::path> find_node();

// Where scripts/setup installs the package: ${XDG_CACHE_HOME:-$HOME/.cache}/tellaro/npm.
std::filesystem::path npm_cache_dir();

// The version text of the installed package; none when it is not there.
std::optional<std::string> installed_peer_version(const std::filesystem::path& node_modules);

struct PeerRun {
  int exit_code = -1;  // -1 when it did not exit by itself
  bool killed = false;
  std::string out;
  std::string err;
};

// Runs the script with `plan` (one JSON text) as its argument, in an empty working directory
// and an environment of PATH, HOME and NODE_PATH only, so no .env file or variable of the
// caller reaches the package. Kills it once `limit` has passed.
PeerRun run_peer(const PeerSetup& setup, const std::string& plan, std::chrono::seconds limit);

}  // namespace tellaro::interop
