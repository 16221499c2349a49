// Small file helpers for the host's own files (window state, cookies).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vanoku::app {

// Reads a file through an 8 KiB buffer; nullopt when it cannot be opened or read.
std::optional<std::string> read_small_file(const std::string& path);

// Creates the parent directories, writes a temporary file beside the target, flushes it
// and renames it over the target, so the file is either the old or the new one.
bool write_file_atomically(const std::string& path, std::string_view contents, unsigned mode = 0600);

}  // namespace vanoku::app
