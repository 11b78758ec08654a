#pragma once

#include "dxtrade/timings.hpp"

namespace tellaro::dxtrade {

// The connect's waits shrunk so a test runs in about a second per channel. The read limits, where
// a silence inside a frame is a stall, stay tens of times above the fixtures' pace (frames a few
// tens of milliseconds apart), so a simulator thread that waits its turn is not taken for a
// stalled platform.
inline Timings fast_timings() {
  using namespace std::chrono_literals;
  Timings t;
  t.push_read_limit = 1s;
  t.initial_window = 1500ms;
  t.accounts_window = 300ms;
  t.switch_pause = 10ms;
  t.drain_window = 200ms;
  t.drain_read_limit = 200ms;
  t.settings_pause = 10ms;
  t.reader_read_limit = 100ms;
  t.in_flight_cap = 1s;
  return t;
}

}  // namespace tellaro::dxtrade
