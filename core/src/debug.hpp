#pragma once

#include <string_view>

namespace tellaro {

// True when TELLARO_DEBUG is set to valid UTF-8 text (the empty text included); read once.
bool debug_enabled();

// Both writers below are where the core's diagnostics reach the terminal, so they escape
// every control character of what they are given (text::escape_controls): a server's text in a
// line can neither colour the terminal nor forge a line, whether or not the caller escaped it
// (escaped text stays as it is). A stderr line is one line: its own line breaks are escaped too;
// a debug message keeps its line breaks (callers escape a server's before they pass it).

// Writes "[<local time>] <message>" and a line break to stderr in one write, whatever the
// debug switch says.
void write_debug_line(std::string_view message);

// Writes one whole line (a line break is added) to stderr in a single write.
void write_stderr_line(std::string_view line);

}  // namespace tellaro
