#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tellaro::dxtrade {

// The account the broker's operations act for, shared with the stream starter and the push
// reader. Locked only to copy or store the id, never together with the cookie jar.
struct SharedAccountCell {
  std::mutex mutex;
  std::optional<std::string> id;
};
using AccountCellHandle = std::shared_ptr<SharedAccountCell>;

inline std::optional<std::string> read_account(SharedAccountCell& cell) {
  std::lock_guard lock(cell.mutex);
  return cell.id;
}

inline void store_account(SharedAccountCell& cell, std::string id) {
  std::lock_guard lock(cell.mutex);
  cell.id = std::move(id);
}

}  // namespace tellaro::dxtrade
