#include <gtest/gtest.h>

namespace {

// One name as in alpha_test.cpp: a selection by test name alone would take both.
TEST(Beta, One) {}

}  // namespace
