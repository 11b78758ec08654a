#pragma once

#include <string_view>

namespace tellaro::cli {

// Where the front end writes and how it ends the process. Handlers get it by reference, so
// tests can capture both streams and turn an exit into an exception.
class Console {
 public:
  virtual ~Console() = default;

  // Standard output, exactly as given.
  virtual void out(std::string_view text) = 0;
  // Standard error, in one write (worker threads print there too).
  virtual void err(std::string_view text) = 0;
  // Ends the process with `code` (standard output flushed first).
  [[noreturn]] void exit(int code);

  void out_line(std::string_view line);
  void err_line(std::string_view line);
  // One error line on standard error, then exit code 1.
  [[noreturn]] void fail(std::string_view line);

 protected:
  // Must not return: ends the process, or throws in a test.
  virtual void end(int code) = 0;
};

// The real process: stdio, and std::_Exit after flushing (worker threads are never joined). A
// write or flush of standard output that fails ends the run there: 1 after one error line, or
// 141 without one when the reader closed the pipe.
class ProcessConsole final : public Console {
 public:
  void out(std::string_view text) override;
  void err(std::string_view text) override;

 protected:
  void end(int code) override;
};

}  // namespace tellaro::cli
