#include "dxtrade/push/window_read.hpp"

#include <fmt/format.h>

#include "debug.hpp"

namespace tellaro::dxtrade {

using clock = std::chrono::steady_clock;

WindowRead::WindowRead(net::WebSocket& socket, std::chrono::milliseconds silence,
                       std::chrono::milliseconds in_flight_cap, std::string name)
    : socket_(socket), silence_(silence), cap_(in_flight_cap), name_(std::move(name)) {
  (void)socket_.set_read_timeout(silence_);
}

bool WindowRead::window_over(clock::time_point window_end) {
  if (clock::now() <= window_end) {
    mark_.reset();  // the window is open, or open again
    return false;
  }
  if (!mark_) mark_ = socket_.bytes_received();
  return true;
}

void WindowRead::cut_short(std::string_view why) {
  write_stderr_line(fmt::format("[ws] {} cut short: {}", name_, why));
}

std::optional<std::string> WindowRead::next(clock::time_point window_end) {
  while (!over_) {
    if (window_over(window_end) && socket_.caught_up(*mark_)) break;
    const auto cap_end = window_end + cap_;
    auto read = socket_.read(cap_end);
    if (!read) {
      if (!read.error().timed_out()) {
        cut_short(read.error().text);
        break;
      }
      // Silence inside the window, or nothing left in flight past it: the next pass decides.
      if (!window_over(window_end) || socket_.caught_up(*mark_)) continue;
      cut_short(clock::now() >= cap_end
                    ? fmt::format("frame still arriving {} ms past the window", cap_.count())
                    : fmt::format("no data for {} ms inside a frame", silence_.count()));
      break;
    }
    if (read->kind == net::WsMessageKind::Close) break;
    if (read->kind == net::WsMessageKind::Text) return std::move(read->payload);
  }
  over_ = true;
  return std::nullopt;
}

}  // namespace tellaro::dxtrade
