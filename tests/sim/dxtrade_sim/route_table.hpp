// Scripted replies by method and path. A route whose path holds '?' matches the whole target;
// method "*" matches any method. One-shot replies are used up, in order, before the standing one.
#pragma once

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "record.hpp"
#include "script.hpp"

namespace tellaro::sim {

class RouteTable {
 public:
  void set(std::string method, std::string path, Reply reply);
  void add_once(std::string method, std::string path, Reply reply);
  void clear();
  // The scripted reply for a request, none when nothing is scripted for it.
  std::optional<Reply> take(const RecordedRequest& request);

 private:
  struct Entry {
    std::optional<Reply> standing;
    std::deque<Reply> once;
  };

  std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Entry> entries_;
};

}  // namespace tellaro::sim
