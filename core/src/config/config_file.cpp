/*
 * Reads a file whole and replaces one so that a reader sees either the old content or the new,
 * using POSIX calls whose interrupted reads and writes are retried.
 */
#include "config/config_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace tellaro::config {
namespace {

IoError os_error(int code) { return {IoKind::Other, std::generic_category().message(code)}; }

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take just part of the data, so the loop goes on with the rest.
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

Result<std::string, IoError> read_whole_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return os_error(errno);
  std::string content;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, because close() may overwrite errno.
      int code = errno;
      ::close(fd);
      return os_error(code);
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return content;
}

bool replace_file_atomically(const std::string& path, std::string_view content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path target = path;
  if (fs::is_symlink(target, ec)) {
    // Fails for a link whose target does not exist, so such a link is left as it is.
    fs::path resolved = fs::canonical(target, ec);
    if (ec) return false;
    target = resolved;
  }
  fs::path dir = target.parent_path();
  // In the target's own folder, because rename() cannot cross file systems.
  std::string temp = (dir / ("." + target.filename().string() + ".tmp.XXXXXX")).string();

  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  struct stat old {};
  bool ok = true;
  // mkostemp() creates the file with mode 0600, which stays when there is no old file to copy
  // from.
  if (::stat(target.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
  // Flushed before the rename, so a crash cannot leave the new name on unwritten data.
  ok = ok && write_all(fd, content) && ::fsync(fd) == 0;
  // Closed even after a failure; `ok` comes second so that it cannot skip the call.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // Make the rename itself durable; the new content is complete either way.
  int dir_fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return true;
}

}  // namespace tellaro::config
