/*
 * Looks up scripted replies in a map keyed by method and path, each entry holding one standing
 * reply and a queue of one-shot ones. Tests fill it while the server takes from it, so each method
 * locks the mutex. Taking a one-shot reply changes the table; taking a standing one copies it.
 */
#include "route_table.hpp"

namespace tellaro::sim {

// Replaces an earlier standing reply for the key but leaves its queued one-shot replies, which
// still go first.
void RouteTable::set(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  entries_[{std::move(method), std::move(path)}].standing = std::move(reply);
}

void RouteTable::add_once(std::string method, std::string path, Reply reply) {
  std::lock_guard lock(mutex_);
  entries_[{std::move(method), std::move(path)}].once.push_back(std::move(reply));
}

void RouteTable::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

std::optional<Reply> RouteTable::take(const RecordedRequest& request) {
  std::lock_guard lock(mutex_);
  // Most specific first: the request's own method beats "*", and under the same method the whole
  // target beats the bare path. For GET /a?x=1 the order is GET /a?x=1, GET /a, * /a?x=1, * /a.
  const std::pair<std::string, std::string> keys[] = {{request.method, request.target},
                                                      {request.method, request.path},
                                                      {"*", request.target},
                                                      {"*", request.path}};
  for (const auto& key : keys) {
    const auto found = entries_.find(key);
    if (found == entries_.end()) continue;
    Entry& entry = found->second;
    if (!entry.once.empty()) {
      Reply reply = std::move(entry.once.front());
      entry.once.pop_front();
      return reply;
    }
    // An entry whose one-shot replies are used up and that has no standing reply stays in the map
    // but falls through to the next, less specific key.
    if (entry.standing) return entry.standing;
  }
  return std::nullopt;
}

}  // namespace tellaro::sim
