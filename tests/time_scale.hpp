#pragma once

#include <chrono>

#ifndef TELLARO_TIME_SCALE
#error "TELLARO_TIME_SCALE comes from the build (CMakeLists.txt sets it by its sanitizers)"
#endif

namespace tellaro::test_support {

// How many times slower than a plain build this build runs its code: the sanitizers' cost. The
// room a test gives a wait above the window it proves (what the code, its threads and the
// scheduler may take) is stated for a plain build and multiplied by this; the window itself is
// real time, the same in every build, and a lower bound (that the window was kept) never scales.
inline constexpr int kTimeScale = TELLARO_TIME_SCALE;

static_assert(kTimeScale >= 1);
#if defined(__SANITIZE_THREAD__)
static_assert(kTimeScale >= 3, "a ThreadSanitizer build runs several times slower");
#elif defined(__SANITIZE_ADDRESS__)
static_assert(kTimeScale >= 2, "an AddressSanitizer build runs about twice as slow");
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
static_assert(kTimeScale >= 3, "a ThreadSanitizer build runs several times slower");
#elif __has_feature(address_sanitizer)
static_assert(kTimeScale >= 2, "an AddressSanitizer build runs about twice as slow");
#endif
#endif

// The room above a window, for this build.
template <class Rep, class Period>
constexpr std::chrono::duration<Rep, Period> scaled(std::chrono::duration<Rep, Period> room) {
  return room * kTimeScale;
}

// The latest a wait that keeps `window` may end: the window, then the room, scaled.
template <class Rep1, class Period1, class Rep2, class Period2>
constexpr auto at_most(std::chrono::duration<Rep1, Period1> window,
                       std::chrono::duration<Rep2, Period2> room) {
  return window + scaled(room);
}

}  // namespace tellaro::test_support
