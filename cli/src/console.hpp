#pragma once

#include <string_view>

namespace tellaro::cli {

// Where the front end writes and how it ends the process. Handlers get it by reference, so
// tests can capture both streams and turn an exit into an exception.
//
// Every human-readable line goes through out_line, err_line or fail (or their *_lines forms),
// which escape its control characters (text::escape_controls), so a server's text in a line
// reaches the terminal escaped even where the caller did not escape it; escaped text stays as
// it is. Only out_exact writes bytes unchanged: CSV and JSON, which must stay exact (and
// main hands the parser's help and usage texts to the process's streams as they are).
class Console {
 public:
  virtual ~Console() = default;

  // Ends the process with `code` (standard output flushed first).
  [[noreturn]] void exit(int code);

  // One line; its own line breaks are escaped like every other control character.
  void out_line(std::string_view line);
  void err_line(std::string_view line);
  // One error line on standard error, then exit code 1.
  [[noreturn]] void fail(std::string_view line);

  // Text made of whole lines (each ending with its line break) that we broke ourselves, such
  // as a table: each line is escaped on its own.
  void out_lines(std::string_view text);
  // An error whose line breaks are our own (a parse report, pretty JSON), each line escaped
  // on its own, in one write with a line break after the last; then exit code 1.
  [[noreturn]] void fail_lines(std::string_view message);

  // Standard output exactly as given (CSV, JSON).
  void out_exact(std::string_view text);

 protected:
  // The raw streams behind the writers above. Standard output as given; standard error in one
  // write (worker threads print there too).
  virtual void out(std::string_view text) = 0;
  virtual void err(std::string_view text) = 0;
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
