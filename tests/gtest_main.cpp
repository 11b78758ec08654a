// The main of the test programs that run all their tests.
#include <gtest/gtest.h>

#include "run_all_tests.hpp"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  return tellaro::test_support::run_all_tests_or_fail(argv[0]);
}
