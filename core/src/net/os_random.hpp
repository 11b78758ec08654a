#pragma once

#include <cstddef>

namespace tellaro::net {

// Fills the buffer from the operating system's random source (getrandom).
void fill_os_random(void* data, std::size_t size);

}  // namespace tellaro::net
