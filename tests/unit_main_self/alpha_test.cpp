/*
 * Supplies two empty, passing tests; suite Beta also has a One.
 */
#include <gtest/gtest.h>

namespace {

TEST(Alpha, One) {}
TEST(Alpha, Two) {}

}  // namespace
