#pragma once

#include <chrono>

namespace tellaro::dxtrade {

// Every wait and read limit of a DXtrade connection, in one place so tests can shrink them.
struct Timings {
  using ms = std::chrono::milliseconds;
  ms push_connect_limit = ms(30000);  // connect and opening handshake of the push channel
  ms push_read_limit = ms(15000);     // the push socket's limit outside the drain
  ms initial_window = ms(12000);      // initial read, from the moment the limit is set
  ms accounts_window = ms(3000);      // after the first frame carrying ACCOUNTS
  ms switch_pause = ms(2000);         // after the account-switch request
  ms drain_window = ms(2000);         // the drain after the pause
  ms drain_read_limit = ms(500);      // the read limit during the drain
  ms settings_pause = ms(500);        // after the user-settings frame
  ms reader_read_limit = ms(5000);    // the reader thread's limit: one Idle per silence
  // Read limits are limits on silence: a frame still arriving when the initial read's or the
  // drain's window ends is read to its end, but no longer than this past the first window it
  // was found arriving at; the drain gives a frame the initial read left no new cap.
  ms in_flight_cap = ms(60000);
};

}  // namespace tellaro::dxtrade
