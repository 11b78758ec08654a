#include "allocator.hpp"

#include <cstdlib>  // the C library's own macros, __GLIBC__ among them

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace tellaro {

void tune_allocator() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // Small blocks are merged as they are freed. Otherwise they are parked in lists that the next
  // large free sweeps one block at a time, in reverse order, long after they left the cache: for a
  // list of tens of thousands of orders that sweep cost more per order the longer the list.
  mallopt(M_MXFAST, 0);
#endif
}

}  // namespace tellaro
