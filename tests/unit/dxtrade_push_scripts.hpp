#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "script.hpp"

namespace tellaro::sim {

// `first`'s steps, the last of them carrying also the first `lead` steps of `second`, then the
// rest of `second`: one frame ends in the same piece as the next one begins.
inline std::vector<WsStep> run_on(std::vector<WsStep> first, const std::vector<WsStep>& second,
                                  std::size_t lead) {
  for (std::size_t i = 0; i < second.size(); ++i) {
    if (i < lead) {
      first.back().payload += second[i].payload;
    } else {
      first.push_back(second[i]);
    }
  }
  return first;
}

// Two text frames: all of `first` but its last byte at once; `gap` later that byte together
// with half of `second`; 100 ms later the rest of `second`.
inline std::vector<WsStep> ends_as_next_begins(const std::string& first, const std::string& second,
                                               Millis gap) {
  const std::string a = frame_bytes(first);
  const std::string b = frame_bytes(second);
  return {WsStep::raw(a.substr(0, a.size() - 1)),
          WsStep::raw(a.back() + b.substr(0, b.size() / 2), 0, gap),
          WsStep::raw(b.substr(b.size() / 2), 0, Millis{100})};
}

// `steps`, then `last`.
inline std::vector<WsStep> then(std::vector<WsStep> steps, WsStep last) {
  steps.push_back(std::move(last));
  return steps;
}

// A text message in three-byte fragments 20 ms apart that never gets its last one: a first
// fragment, then continuations, none with FIN.
inline std::vector<WsStep> endless_fragments(std::size_t count) {
  std::vector<WsStep> steps{WsStep::raw(std::string("\x01\x03", 2) + "abc")};
  for (std::size_t i = 0; i < count; ++i) {
    steps.push_back(WsStep::raw(std::string("\x00\x03", 2) + "abc", 0, Millis{20}));
  }
  return steps;
}

}  // namespace tellaro::sim
