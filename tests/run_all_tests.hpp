#pragma once

#include <gtest/gtest.h>

#include <cstdio>

namespace tellaro::test_support {

// RUN_ALL_TESTS, except that a run left with no test fails: a --gtest_filter that matches none,
// or tests that fell out of the build, would otherwise pass unseen.
inline int run_all_tests_or_fail(const char* program) {
  const int status = RUN_ALL_TESTS();
  if (testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "%s runs no test\n", program);
    return 1;
  }
  return status;
}

}  // namespace tellaro::test_support
