// Every quoted include of the libraries, the front end and the benchmarks must point at a layer
// the including file may use, so the layering holds by the build and not by habit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "configured_path.hpp"

namespace {

namespace fs = std::filesystem;

// Bottom to top. Each layer may use itself and every layer before it, except those it names in
// `not_uses`; dxtrade and ibkr never see each other.
struct Layer {
  std::string name;
  std::set<std::string> not_uses;
};
// The position in this list is the rule itself: may_use compares indexes, so moving or inserting
// an entry changes what is allowed.
const std::vector<Layer> kLayers = {
    {"base", {}},           // text/, result, error, debug, debug_format, blocking_queue, allocator
    {"json", {}},           // json/
    {"model", {}},          // model/
    {"core", {}},           // state, channel, broker, update, worker_thread
    {"config", {}},         // config/, credentials/
    {"net", {}},            // net/
    {"dxtrade", {}},        // dxtrade/
    {"ibkr", {"dxtrade"}},  // ibkr/
    {"cli", {}},            // cli/src/
    {"bench", {"cli"}},     // bench/
};

// For files directly in core/src, keyed by name without extension, so a header and its source
// share one entry. A file missing here is reported as in no layer.
const std::map<std::string, std::string> kTopLevel = {
    {"result", "base"},        {"error", "base"},          {"debug", "base"},
    {"debug_format", "base"},  {"blocking_queue", "base"}, {"state", "core"},
    {"channel", "core"},       {"broker", "core"},         {"update", "core"},
    {"worker_thread", "core"}, {"allocator", "base"},
};

// For files in a folder of core/src, keyed by the first folder; deeper folders belong to the same
// layer.
const std::map<std::string, std::string> kFolders = {
    {"text", "base"},          {"json", "json"}, {"model", "model"},     {"config", "config"},
    {"credentials", "config"}, {"net", "net"},   {"dxtrade", "dxtrade"}, {"ibkr", "ibkr"},
};

// The layer of a file of the tree, or "" when it has none.
std::string layer_of(const fs::path& root, const fs::path& file) {
  const fs::path rel = file.lexically_relative(root);
  auto part = rel.begin();
  if (part == rel.end()) return "";
  const std::string top = part->string();
  if (top == "cli") return "cli";
  if (top == "bench") return "bench";
  // The order of these tests matters: each step moves `part` on and checks for the end before it
  // is read. Past this line it stands on the first name below core/src.
  if (top != "core" || ++part == rel.end() || part->string() != "src" || ++part == rel.end()) {
    return "";
  }
  const fs::path first = *part;
  // Nothing follows, so that name is a file: core/src/result.hpp looks up "result" and gives base.
  // Otherwise it is a folder: core/src/json/reader.hpp looks up "json".
  if (++part == rel.end()) {
    auto it = kTopLevel.find(first.stem().string());
    return it == kTopLevel.end() ? "" : it->second;
  }
  auto it = kFolders.find(first.string());
  return it == kFolders.end() ? "" : it->second;
}

bool may_use(const std::string& from, const std::string& to) {
  // Gives the end iterator for an unknown name. `user` is dereferenced below, so `from` must be a
  // name in kLayers, as each non-empty result of layer_of is.
  auto index = [](const std::string& name) {
    return std::find_if(kLayers.begin(), kLayers.end(),
                        [&](const Layer& l) { return l.name == name; });
  };
  auto user = index(from), used = index(to);
  // dxtrade stands before ibkr, so position alone would let ibkr use it and not_uses forbids it.
  // The other direction already fails on position.
  return used <= user && !user->not_uses.count(to);
}

// One line per include that breaks the layering, or names a file the checker cannot place.
std::vector<std::string> violations(const fs::path& root) {
  std::vector<std::string> out;
  // Allows blanks before and after the hash sign. Includes in angle brackets do not match and so
  // are not checked.
  const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const char* dir : {"core/src", "cli/src", "bench"}) {
    // The directory iterator throws on a missing folder, and a tree need not have all three.
    if (!fs::exists(root / dir)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".inc")) continue;
      const std::string from = layer_of(root, entry.path());
      const std::string shown = entry.path().lexically_relative(root).string();
      // Without a layer of its own the file has nothing to compare with, so it gets one line and
      // its includes are skipped.
      if (from.empty()) {
        out.push_back(shown + ": in no layer");
        continue;
      }
      std::ifstream in(entry.path());
      std::string line;
      // The count goes up in the loop header, so the `continue` statements below cannot make the
      // reported line number drift.
      for (int number = 1; std::getline(in, line); ++number) {
        std::smatch m;
        if (!std::regex_search(line, m, include)) continue;
        const std::string name = m[1];
        // Looks beside the including file first and then in core/src, so a neighbour wins over a
        // file of the same name there.
        fs::path target = entry.path().parent_path() / name;
        if (!fs::exists(target)) target = root / "core/src" / name;
        const std::string where = shown + ":" + std::to_string(number) + " includes " + name;
        if (!fs::exists(target)) {
          out.push_back(where + ", which is no file of ours");
          continue;
        }
        // Resolves ".." first: bench/../cli/src/main.cpp would otherwise start with "bench" and
        // pass as bench using itself. The root must be in canonical form too, or the two paths
        // would not line up.
        const std::string to = layer_of(root, fs::weakly_canonical(target));
        if (to.empty()) {
          out.push_back(where + ", which is in no layer");
        } else if (!may_use(from, to)) {
          out.push_back(where + ": " + from + " may not use " + to);
        }
      }
    }
  }
  return out;
}

// A source tree on disk for one test, removed with the object. The object's address in the folder
// name keeps trees that live at the same time in one process apart.
class TempTree {
 public:
  TempTree() {
    root_ = fs::temp_directory_path() /
            ("tellaro-layering-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(root_);
  }
  ~TempTree() {
    // With an error code remove_all reports failure there and does not throw it out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  void write(const std::string& path, const std::string& text) {
    fs::create_directories((root_ / path).parent_path());
    // The temporary stream closes at the end of the statement, so the text is written before the
    // checker reads it.
    std::ofstream(root_ / path) << text;
  }
  // The temp folder may be reached through a symlink; the canonical form matches the targets that
  // violations() resolves.
  fs::path root() const { return fs::weakly_canonical(root_); }

 private:
  fs::path root_;
};

TEST(Layering, TheCheckerCatchesEachKindOfBreak) {
  TempTree tree;
  tree.write("core/src/result.hpp", "");
  tree.write("core/src/json/reader.hpp", "#include \"result.hpp\"\n");
  tree.write("core/src/text/trim.hpp", "#include \"json/reader.hpp\"\n");  // base uses json
  tree.write("core/src/dxtrade/a.hpp", "#include \"result.hpp\"\n");
  tree.write("core/src/ibkr/b.cpp", "#include \"dxtrade/a.hpp\"\n");  // sideways
  tree.write("core/src/net/c.cpp", "  #  include \"missing.hpp\"\n");
  tree.write("core/src/stray.hpp", "");
  // Allowed, since cli is above ibkr, and <vector> is ignored, so this file adds no line to the
  // result.
  tree.write("cli/src/main.cpp", "#include \"ibkr/b.cpp\"\n#include <vector>\n");
  tree.write("bench/x.cpp", "#include \"../cli/src/main.cpp\"\n");
  std::vector<std::string> found = violations(tree.root());
  // Directory iteration has no set order, so the lines are sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{
                       "bench/x.cpp:1 includes ../cli/src/main.cpp: bench may not use cli",
                       "core/src/ibkr/b.cpp:1 includes dxtrade/a.hpp: ibkr may not use dxtrade",
                       "core/src/net/c.cpp:1 includes missing.hpp, which is no file of ours",
                       "core/src/stray.hpp: in no layer",
                       "core/src/text/trim.hpp:1 includes json/reader.hpp: base may not use json",
                   }));
}

TEST(Layering, EveryIncludeOfTheProjectGoesDownward) {
  const std::vector<std::string> found =
      violations(fs::path(tellaro::test_support::configured_path("TELLARO_SOURCE_DIR")));
  // Joined into one text, so a single failure shows all the breaks at once.
  std::string all;
  for (const auto& line : found) all += line + "\n";
  EXPECT_TRUE(found.empty()) << all;
}

}  // namespace
