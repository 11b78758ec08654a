// One push-channel text frame through everything that reads it: the split into pieces, the
// envelopes and their typed messages, the update events, the state they build, and the reports
// printed from that state. The frame is also decoded the general way, each piece parsed into a
// value tree first: both ways must keep the same messages and write the same lines, one
// rejection line per rejection of a kept message. A report ends the run only on a message of
// its own data that could not be read, and then with exit code 1.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "console.hpp"
#include "dxtrade/push/frame.hpp"
#include "dxtrade/push/updates.hpp"
#include "json/parse.hpp"
#include "model/order_json.hpp"
#include "order_output.hpp"
#include "push_reference.hpp"
#include "snapshot_reports.hpp"
#include "state.hpp"

namespace {

// Whatever the server sent, a report's text holds no control character but the line break.
void check_shown(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7F) std::abort();
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
      std::abort();
    }
  }
}

// The reports' output is checked and counted: what matters here is that producing it is sound.
struct Ended {
  int code;
};

class CountingConsole final : public tellaro::cli::Console {
 public:
  void out(std::string_view text) override {
    check_shown(text);
    bytes_ += text.size();
  }
  void err(std::string_view text) override {
    check_shown(text);
    bytes_ += text.size();
  }

 protected:
  void end(int code) override { throw Ended{code}; }

 private:
  std::size_t bytes_ = 0;
};

// What `run` writes to stderr.
template <class Run>
std::string stderr_of(Run run) {
  static const int sink = ::memfd_create("push_frame_stderr", 0);
  if (sink < 0 || ::ftruncate(sink, 0) != 0) std::abort();
  const int saved = ::dup(STDERR_FILENO);
  if (saved < 0 || ::dup2(sink, STDERR_FILENO) < 0) std::abort();
  run();
  if (::dup2(saved, STDERR_FILENO) < 0) std::abort();
  ::close(saved);
  std::string text(static_cast<std::size_t>(::lseek(sink, 0, SEEK_END)), '\0');
  if (::pread(sink, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) std::abort();
  return text;
}

// The lines the kept messages call for.
std::string rejection_lines(const tellaro::dxtrade::PushFrame& frame) {
  return stderr_of([&] {
    for (const auto& message : frame.messages) tellaro::dxtrade::report_rejections(message);
  });
}

// Runs one report: it prints, or it fails with code 1 on an unreadable message of `data`.
template <class Print>
void report(const tellaro::BrokerState& state, std::initializer_list<tellaro::update::Data> data,
            Print print) {
  CountingConsole console;
  try {
    print(state, console);
  } catch (const Ended& ended) {
    if (ended.code != 1 || !tellaro::unreadable_in_view(state, data)) std::abort();
    return;
  }
  if (tellaro::unreadable_in_view(state, data)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tellaro;
  const std::string_view frame(reinterpret_cast<const char*>(data), size);

  // The pieces, put back together with their bars, are the frame.
  std::string joined;
  bool first = true;
  for (std::string_view piece : dxtrade::split_push_frame(frame)) {
    if (!first) joined += '|';
    joined += piece;
    first = false;
  }
  if (joined != frame) std::abort();

  dxtrade::PushFrame parsed;
  const std::string lines =
      stderr_of([&] { parsed = dxtrade::parse_push_frame(frame, dxtrade::SessionSecrets("")); });
  dxtrade::PushFrame general;
  const std::string general_lines =
      stderr_of([&] { general = dxtrade::frame_through_values(frame); });
  if (parsed.tracking_id != general.tracking_id || parsed.messages != general.messages) {
    std::abort();
  }
  if (lines != general_lines || lines != rejection_lines(parsed)) std::abort();

  BrokerState state;
  for (auto& message : parsed.messages) {
    for (auto& update : dxtrade::push_message_to_updates(message)) {
      if (auto* orders = std::get_if<update::Orders>(&update)) {
        for (const Order& order : orders->orders) {
          std::string text;
          write_order_pretty_json(text, order);
        }
      }
      apply_update(state, std::move(update));
    }
  }

  using update::Data;
  report(state, {Data::Metrics, Data::Positions, Data::Orders}, cli::print_status);
  report(state, {Data::Positions}, cli::print_positions);
  report(state, {Data::Orders}, cli::print_orders);
  report(state, {}, cli::print_accounts);
  report(state, {Data::LocateDestinations}, cli::print_locate_destinations);
  report(state, {Data::LocateRequests}, cli::print_locate_list);
  cli::sort_by_order_time(state.orders);
  (void)cli::orders_table(state.orders);
  (void)cli::orders_csv(state.orders);
  // The JSON output is exact, so it always reads back.
  if (!json::parse_json(cli::orders_json(state.orders))) std::abort();
  return 0;
}
