// The main of a layer's unit-test program: each tests/unit/NAME.cpp of the layer is linked into one
// program, and `PROGRAM NAME [gtest flags]` runs the tests of that source only, so each source
// stays one ctest test with its own process. --gtest_filter narrows that choice further; a run
// that is left with no test fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <string_view>

#include "unit_sources.hpp"

namespace {

// The stem of a path: "x/y/core_json_test.cpp" gives "core_json_test".
std::string_view stem(std::string_view path) {
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
  }
  return path.substr(0, path.rfind('.'));
}

// gtest's wildcards: '*' any text, '?' one character.
bool glob(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (glob(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty() || (pattern.front() != '?' && pattern.front() != text.front())) return false;
  return glob(pattern.substr(1), text.substr(1));
}

bool any_of(std::string_view patterns, std::string_view name) {
  while (true) {
    const auto colon = patterns.find(':');
    if (glob(patterns.substr(0, colon), name)) return true;
    if (colon == std::string_view::npos) return false;
    patterns.remove_prefix(colon + 1);
  }
}

// gtest's filter form: "POSITIVE[-NEGATIVE]", each a ':'-separated list of patterns.
bool passes(std::string_view filter, std::string_view name) {
  const auto dash = filter.find('-');
  const auto positive = filter.substr(0, dash);
  if (!positive.empty() && !any_of(positive, name)) return false;
  return dash == std::string_view::npos || !any_of(filter.substr(dash + 1), name);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::set<std::string_view> sources(std::begin(tellaro_unit_sources),
                                           std::end(tellaro_unit_sources));
  if (argc != 2 || !sources.contains(argv[1])) {
    std::fprintf(stderr, "usage: %s SOURCE [gtest flags], SOURCE one of:", argv[0]);
    for (const auto source : sources)
      std::fprintf(stderr, " %.*s", int(source.size()), source.data());
    std::fprintf(stderr, "\n");
    return 2;
  }
  const std::string_view wanted = argv[1];
  const std::string given = GTEST_FLAG_GET(filter);
  std::string filter;
  int of_source = 0;
  const auto& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const auto& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const auto& test = *suite.GetTestInfo(j);
      const auto from = stem(test.file());
      // A test defined outside the listed sources would be run by none of them.
      if (!sources.contains(from)) {
        std::fprintf(stderr, "%s.%s is defined in %s, which is no listed source\n",
                     test.test_suite_name(), test.name(), test.file());
        return 2;
      }
      if (from != wanted) continue;
      ++of_source;
      const std::string name = std::string(test.test_suite_name()) + "." + test.name();
      if (!passes(given, name)) continue;
      if (!filter.empty()) filter += ':';
      filter += name;
    }
  }
  if (of_source == 0) {
    std::fprintf(stderr, "%s defines no test\n", argv[1]);
    return 2;
  }
  GTEST_FLAG_SET(filter, filter.empty() ? "-*" : filter);
  const int status = RUN_ALL_TESTS();
  // A run of nothing would pass unseen, whether the selection above broke or a --gtest_filter
  // narrowed the source to none of its tests.
  if (unit.test_to_run_count() == 0) {
    std::fprintf(stderr, "%s runs no test%s%s\n", argv[1],
                 given == "*" ? "" : " with --gtest_filter=", given == "*" ? "" : given.c_str());
    return 1;
  }
  return status;
}
