#pragma once

#include "dxtrade/timings.hpp"

namespace tellaro::dxtrade {

// The connect's waits shrunk so a test runs in well under a second per channel.
inline Timings fast_timings() {
  using namespace std::chrono_literals;
  Timings t;
  t.push_read_limit = 100ms;
  t.initial_window = 1500ms;
  t.accounts_window = 300ms;
  t.switch_pause = 10ms;
  t.drain_window = 200ms;
  t.drain_read_limit = 50ms;
  t.settings_pause = 10ms;
  t.reader_read_limit = 100ms;
  t.in_flight_cap = 1s;
  return t;
}

}  // namespace tellaro::dxtrade
