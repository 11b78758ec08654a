#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "result.hpp"

namespace tellaro::config {

// The whole file's bytes, or the operating system's error text.
Result<std::string, IoError> read_whole_file(const std::string& path);

// Replaces the file's content atomically: a temporary file beside it, flushed to disk and
// renamed over the old one, keeping the old file's mode. A symbolic link is followed, so the
// file it names is replaced and the link stays. False when any step fails; the old content is
// then untouched and no temporary file is left behind.
bool replace_file_atomically(const std::string& path, std::string_view content);

}  // namespace tellaro::config
