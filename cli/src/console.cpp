#include "console.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "text/escape.hpp"

namespace tellaro::cli {

namespace {

// Our own line breaks stay; every other control character is escaped.
constexpr text::EscapeForm kOwnLineBreaks{.keep = "\n"};

// What a shell reports for a process that SIGPIPE ended; the closed pipe ends the run with it.
constexpr int CLOSED_PIPE_EXIT = 141;

// A result that could not be written is no success. A reader that went away (`| head -1`)
// ends the run quietly, as other tools do; any other failure gets its one line. Nothing more
// is flushed: the buffer holds what could not be written.
[[noreturn]] void end_for_failed_write(int error, int code) {
  if (error == 0) error = EIO;
  if (error == EPIPE) std::_Exit(code == 0 ? CLOSED_PIPE_EXIT : code);
  const std::string line =
      "Failed to write to standard output: " + std::generic_category().message(error) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::_Exit(code == 0 ? 1 : code);
}

}  // namespace

void Console::out_line(std::string_view line) {
  std::string text = text::escape_controls(line);
  text += '\n';
  out(text);
}

void Console::err_line(std::string_view line) {
  std::string text = text::escape_controls(line);
  text += '\n';
  err(text);
}

void Console::out_lines(std::string_view text) { out(text::escape_controls(text, kOwnLineBreaks)); }

void Console::out_exact(std::string_view text) { out(text); }

void Console::exit(int code) {
  end(code);
  std::abort();
}

void Console::fail(std::string_view line) {
  err_line(line);
  exit(1);
}

void Console::fail_lines(std::string_view message) {
  std::string text = text::escape_controls(message, kOwnLineBreaks);
  text += '\n';
  err(text);
  exit(1);
}

void ProcessConsole::out(std::string_view text) {
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
    end_for_failed_write(errno, 0);
  }
}

void ProcessConsole::err(std::string_view text) {
  // stderr is unbuffered: one fwrite is one write call for a line.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void ProcessConsole::end(int code) {
  errno = 0;
  if (std::fflush(stdout) != 0) end_for_failed_write(errno, code);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tellaro::cli
