#include "dxtrade/push/window_read.hpp"

#include <fmt/format.h>

namespace tellaro::dxtrade {

using clock = std::chrono::steady_clock;

WindowRead::WindowRead(net::WebSocket& socket, std::chrono::milliseconds silence,
                       std::chrono::milliseconds in_flight_cap)
    : socket_(socket), silence_(silence), cap_(in_flight_cap) {
  (void)socket_.set_read_timeout(silence_);
}

WindowRead::Phase WindowRead::phase(clock::time_point window_end) {
  if (flight_ && socket_.caught_up(flight_->mark)) flight_.reset();
  if (clock::now() <= window_end) {
    mark_.reset();  // the window is open, or open again
    return Phase::open;
  }
  if (!mark_) mark_ = socket_.bytes_received();
  if (socket_.caught_up(*mark_)) return Phase::done;
  // What an earlier window found arriving keeps the cap it was given then.
  if (!flight_) flight_ = InFlight{*mark_, window_end + cap_};
  return Phase::in_flight;
}

std::optional<std::string> WindowRead::next(clock::time_point window_end) {
  while (!over_) {
    if (phase(window_end) == Phase::done) break;
    // No later message can come before these end: past their cap nothing is left to wait for.
    if (flight_ && clock::now() >= flight_->cap_end) {
      lost_ = fmt::format("frame still arriving {} ms past the window", cap_.count());
      break;
    }
    auto read = socket_.read(flight_ ? flight_->cap_end : window_end + cap_);
    if (!read) {
      const net::WsError& error = read.error();
      if (error.kind == net::WsErrorKind::Closed) break;  // the Close was read: nothing lost
      if (!error.timed_out()) {
        lost_ = error.text;
        break;
      }
      // Silence inside the window, or the cap reached: the next pass decides.
      if (phase(window_end) != Phase::in_flight || clock::now() >= flight_->cap_end) continue;
      lost_ = fmt::format("no data for {} ms inside a frame", silence_.count());
      break;
    }
    if (read->kind == net::WsMessageKind::Close) break;
    if (read->kind == net::WsMessageKind::Text) return std::move(read->payload);
  }
  over_ = true;
  return std::nullopt;
}

}  // namespace tellaro::dxtrade
