/*
 * Wraps a connected socket and its session data in a starter that launches the push reader on a
 * thread. Ownership moves from the starter into the reader's context and then into the thread,
 * while the caller gets the receiving end of the channel and the thread's handle.
 */
#include "dxtrade/stream_starter.hpp"

#include <thread>
#include <utility>

#include "dxtrade/push/reader.hpp"
#include "worker_thread.hpp"

namespace tellaro::dxtrade {

namespace {

Result<StartedStream> start_event_pump(EventPumpParts parts, const Timings& timings) {
  (void)parts.socket.set_read_timeout(timings.reader_read_limit);
  auto [sender, receiver] = make_update_channel();
  // The reader never uses the account cell; it is only kept alive with the thread.
  PushReaderContext context{std::move(parts.socket),      std::move(sender),
                            std::move(parts.base_url),    std::move(parts.csrf_token),
                            std::move(parts.tracking_id), std::move(parts.cookie_jar),
                            std::move(parts.secrets),     timings.push_read_limit};
  // The lambda is mutable because it moves its captured context into the reader; a const capture
  // could not be moved from.
  std::thread thread = start_thread_or_exit(
      [context = std::move(context), cell = std::move(parts.account_cell)]() mutable {
        run_push_reader(std::move(context));
      });
  return StartedStream{std::move(receiver), ThreadHandle(std::move(thread))};
}

}  // namespace

StreamStarter make_event_pump(EventPumpParts parts, const Timings& timings) {
  // The parts can be given away once, so a later call gets this error. The timings are captured by
  // value because the reference may be gone when the starter runs.
  return one_shot_starter(std::move(parts), BrokerError::websocket("stream already started"),
                          [timings](EventPumpParts taken) {
                            return start_event_pump(std::move(taken), timings);
                          });
}

}  // namespace tellaro::dxtrade
