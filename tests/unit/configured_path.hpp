#pragma once

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace tellaro::test_support {

// A path the build passes to the test in its environment rather than compiled in, so that no
// object file holds the checkout's folder and a clone elsewhere reuses every cached object.
inline std::string configured_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set: run the test through ctest");
  }
  return value;
}

}  // namespace tellaro::test_support
