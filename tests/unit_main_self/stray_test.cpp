#include <gtest/gtest.h>

namespace {

// Linked into a program whose list leaves this source out.
TEST(Stray, One) {}

}  // namespace
