#pragma once

#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "broker.hpp"

namespace tellaro {

// Writes "failed to spawn thread: {}" and ends the process with 101: nothing can stream
// without the thread, and the caller has no way to report it.
[[noreturn]] void exit_for_failed_spawn(const std::system_error& error);

template <class F>
std::thread start_thread_or_exit(F&& body) {
  try {
    return std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    exit_for_failed_spawn(e);
  }
}

// A stream starter that hands `parts` to `start` on its first call; every later call gives
// `already_started`. std::function needs a copyable callable, so the parts sit behind a shared
// slot that the first call empties.
template <class Parts, class Start>
StreamStarter one_shot_starter(Parts parts, BrokerError already_started, Start start) {
  auto slot = std::make_shared<std::optional<Parts>>(std::move(parts));
  return [slot, already_started = std::move(already_started),
          start = std::move(start)]() -> Result<StartedStream> {
    if (!*slot) return already_started;
    Parts taken = std::move(**slot);
    slot->reset();
    return start(std::move(taken));
  };
}

}  // namespace tellaro
