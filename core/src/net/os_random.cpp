#include "net/os_random.hpp"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace tellaro::net {

void fill_os_random(void* data, std::size_t size) {
  auto* out = static_cast<unsigned char*>(data);
  while (size > 0) {
    ssize_t got = getrandom(out, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // OpenSSL's generator is seeded from the same source by other means.
      if (size <= INT_MAX && RAND_bytes(out, static_cast<int>(size)) == 1) return;
      std::abort();  // predictable keys would be worse than stopping
    }
    out += got;
    size -= static_cast<std::size_t>(got);
  }
}

}  // namespace tellaro::net
