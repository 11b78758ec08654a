#include "console.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "text/escape.hpp"

namespace tellaro::cli {

namespace {

// Our own line breaks stay; every other control character is escaped.
constexpr text::EscapeForm kOwnLineBreaks{.keep = "\n"};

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
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void ProcessConsole::err(std::string_view text) {
  // stderr is unbuffered: one fwrite is one write call for a line.
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void ProcessConsole::end(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

}  // namespace tellaro::cli
