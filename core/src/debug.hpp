#pragma once

#include <string_view>

namespace tellaro {

// True when TELLARO_DEBUG is set to valid UTF-8 text (the empty text included); read once.
bool debug_enabled();

// Writes "[<local time>] <message>" and a line break to stderr in one write, whatever the
// debug switch says.
void write_debug_line(std::string_view message);

// Writes one whole line (a line break is added) to stderr in a single write.
void write_stderr_line(std::string_view line);

}  // namespace tellaro
