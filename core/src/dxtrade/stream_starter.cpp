#include "dxtrade/stream_starter.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "debug.hpp"
#include "dxtrade/push/reader.hpp"

namespace tellaro::dxtrade {

namespace {

Result<StartedStream> start_event_pump(EventPumpParts parts, const Timings& timings) {
  (void)parts.socket.set_read_timeout(timings.reader_read_limit);
  auto [sender, receiver] = make_update_channel();
  // The reader never uses the account cell; it is only kept alive with the thread.
  PushReaderContext context{std::move(parts.socket),      std::move(sender),
                            std::move(parts.base_url),    std::move(parts.csrf_token),
                            std::move(parts.tracking_id), std::move(parts.cookie_jar)};
  std::thread thread;
  try {
    thread =
        std::thread([context = std::move(context), cell = std::move(parts.account_cell)]() mutable {
          run_push_reader(std::move(context));
        });
  } catch (const std::system_error& e) {
    std::fflush(stdout);
    write_stderr_line(std::string("failed to spawn thread: ") + e.what());
    std::_Exit(101);
  }
  return StartedStream{std::move(receiver), ThreadHandle(std::move(thread))};
}

}  // namespace

StreamStarter make_event_pump(EventPumpParts parts, const Timings& timings) {
  // std::function needs a copyable callable; the parts sit behind a shared slot taken once.
  auto slot = std::make_shared<std::optional<EventPumpParts>>(std::move(parts));
  return [slot, timings]() -> Result<StartedStream> {
    if (!*slot) return BrokerError::websocket("stream already started");
    EventPumpParts taken = std::move(**slot);
    slot->reset();
    return start_event_pump(std::move(taken), timings);
  };
}

}  // namespace tellaro::dxtrade
