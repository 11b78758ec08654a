/*
 * Keeps what the server side reports in lists that tests read from another thread, all under one
 * mutex. The add and end calls change a list with the mutex held, release it, then notify the
 * condition variable, so a woken waiter does not block on a mutex still held by the notifier. The
 * waits go through wait_until, which checks its condition under that same mutex; the plain getters
 * return copies taken under it. Nothing is removed, so counts and indexes stay valid as the lists
 * grow.
 */
#include "record.hpp"

#include <algorithm>

namespace tellaro::sim {

namespace {

// Folds ASCII letters only, whatever the locale. The four-iterator std::equal also compares
// lengths, so a name that is just a prefix of the other does not match.
bool iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
  std::vector<std::string> values;
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) values.push_back(value);
  }
  return values;
}

// For the target "/a?x=1&y", "x" gives "1", "y" gives an empty string and "z" gives none, so a key
// without '=' still counts as present.
std::optional<std::string> RecordedRequest::query(std::string_view key) const {
  const auto mark = target.find('?');
  if (mark == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(target).substr(mark + 1);
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    const auto eq = pair.find('=');
    // With no '=' in the pair, eq is npos and substr(0, eq) is the whole pair, which is then
    // compared as the key.
    if (pair.substr(0, eq) == key) {
      return eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

// Hands out 0, 1, 2 and so on. It does not notify, since no wait condition looks at this counter.
std::size_t Recorder::next_connection() {
  std::lock_guard lock(mutex_);
  return connections_++;
}

void Recorder::add_request(RecordedRequest request) {
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
}

void Recorder::add_client_frame(ClientFrame frame) {
  {
    std::lock_guard lock(mutex_);
    frames_.push_back(std::move(frame));
  }
  changed_.notify_all();
}

// The index is taken under the same lock as the append, so two connections opening together get
// different ones. The caller passes it to end_connector later.
std::size_t Recorder::add_connector(std::string tracking_id) {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = connectors_.size();
    connectors_.push_back(ConnectorRecord{std::move(tracking_id), false});
  }
  changed_.notify_all();
  return index;
}

// An index that was not handed out is ignored.
void Recorder::end_connector(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    if (index < connectors_.size()) connectors_[index].ended = true;
  }
  changed_.notify_all();
}

std::vector<RecordedRequest> Recorder::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<ClientFrame> Recorder::client_frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

std::vector<ConnectorRecord> Recorder::connectors() const {
  std::lock_guard lock(mutex_);
  return connectors_;
}

// The condition runs with mutex_ held, so it must read the lists directly: calling requests() or
// another locking method from it would lock the mutex twice. The result is the condition's last
// value, so a condition already true returns at once and one that comes true just at the timeout
// still counts.
bool Recorder::wait_until(Millis timeout, const std::function<bool()>& done) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, done);
}

// Counts everything since the recorder was created, not since this call.
bool Recorder::wait_for_requests(std::size_t count, Millis timeout) const {
  return wait_until(timeout, [&] { return requests_.size() >= count; });
}

// Looks from the oldest request on, so one that arrived before the call satisfies it, and repeated
// calls for a path return the same request.
std::optional<RecordedRequest> Recorder::wait_for_request(std::string_view path,
                                                          Millis timeout) const {
  return wait_for_first(requests_, timeout,
                        [&](const RecordedRequest& request) { return request.path == path; });
}

bool Recorder::wait_for_client_frames(std::size_t count, Millis timeout) const {
  return wait_until(timeout, [&] { return frames_.size() >= count; });
}

std::optional<ClientFrame> Recorder::wait_for_client_frame(ClientFrame::Kind kind,
                                                           Millis timeout) const {
  return wait_for_first(frames_, timeout,
                        [&](const ClientFrame& frame) { return frame.kind == kind; });
}

bool Recorder::wait_for_connectors(std::size_t count, Millis timeout) const {
  return wait_until(timeout, [&] { return connectors_.size() >= count; });
}

// An index not yet registered is waited for like a connection that is still open.
bool Recorder::wait_for_connector_end(std::size_t index, Millis timeout) const {
  return wait_until(timeout,
                    [&] { return index < connectors_.size() && connectors_[index].ended; });
}

}  // namespace tellaro::sim
