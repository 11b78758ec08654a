/*
 * Finds platform messages that could not be read and turns them into an error line. unreadable_of
 * judges a single update, while fail_on_unreadable checks a snapshot and ends the run.
 */
#include "unreadable.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace tellaro::cli {

std::string unreadable_line(const update::Unreadable& message) {
  const std::string& type = message.message_type;
  // The article follows the first capital letter: ORDERS gets "an", POSITIONS gets "a". An empty
  // type gets "a"; it is tested first because front() needs a character.
  const bool vowel =
      !type.empty() && std::string_view("AEIO").find(type.front()) != std::string_view::npos;
  // The console escapes the type and the reason, both the platform's or made of its text.
  return fmt::format("The platform sent {} {} message that could not be read: {}",
                     vowel ? "an" : "a", type, message.why);
}

const update::Unreadable* unreadable_of(const BrokerUpdate& update,
                                        std::initializer_list<update::Data> data) {
  const auto* unreadable = std::get_if<update::Unreadable>(&update);
  if (!unreadable || std::find(data.begin(), data.end(), unreadable->data) == data.end()) {
    return nullptr;
  }
  // The pointer refers into update and is valid only as long as that is.
  return unreadable;
}

void fail_on_unreadable(const BrokerState& state, std::initializer_list<update::Data> data,
                        Console& console) {
  if (const update::Unreadable* found = unreadable_in_view(state, data)) {
    console.fail(unreadable_line(*found));
  }
}

}  // namespace tellaro::cli
