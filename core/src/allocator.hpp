#pragma once

namespace tellaro {

// Allocator settings for the whole run, made once at the start of main: every block comes from
// the heap, and freed memory stays there for reuse. Otherwise the C library maps a block of more
// than 32 MiB (the order list of a push frame of some 40,000 orders or more) afresh each time and
// unmaps it when it is freed, so every such frame faults in all its pages again. A run is short,
// so keeping the memory until it ends costs nothing that matters. Small blocks are merged with
// their neighbours when freed, so freeing a long list costs the same per element as a short one.
void tune_allocator();

}  // namespace tellaro
