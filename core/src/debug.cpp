/*
 * Writes lines to standard error, with control characters escaped. Both writers build the complete
 * line in memory and pass it to write_whole_to_stderr. write_debug_line does not consult
 * debug_enabled itself.
 */
#include "debug.hpp"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "text/escape.hpp"
#include "text/utf8.hpp"

namespace tellaro {

bool debug_enabled() {
  // The environment is read once, on the first call, and later changes have no effect. An empty
  // value also enables debugging.
  static const bool enabled = [] {
    const char* value = std::getenv("TELLARO_DEBUG");
    return value != nullptr && text::is_valid_utf8(value);
  }();
  return enabled;
}

namespace {

void write_whole_to_stderr(const std::string& whole) {
  const char* p = whole.data();
  std::size_t left = whole.size();
  while (left > 0) {
    // write may accept only part of the buffer, so the loop continues from where it stopped. An
    // interrupted call is retried; any other failure drops the rest silently.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace

void write_stderr_line(std::string_view line) {
  std::string whole = text::escape_controls(line);
  // Added after escaping, so this line break stays a real one.
  whole.push_back('\n');
  write_whole_to_stderr(whole);
}

void write_debug_line(std::string_view message) {
  using namespace std::chrono;
  auto now = system_clock::now();
  std::time_t secs = system_clock::to_time_t(now);
  auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  if (millis < 0) millis += 1000;
  std::tm local{};
  localtime_r(&secs, &local);
  char stamp[64];
  std::size_t len = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  // Appends at the end of the date text, padded to three digits: 7 ms gives ".007".
  std::snprintf(stamp + len, sizeof stamp - len, ".%03d", static_cast<int>(millis));
  std::string line = "[";
  line += stamp;
  line += "] ";
  // A line break of the message's own stays: callers may write several lines as one entry.
  line += text::escape_controls(message, {.keep = "\n"});
  line += '\n';
  write_whole_to_stderr(line);
}

}  // namespace tellaro
