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

// A file written in pieces into a temporary file beside its target and renamed over the target when
// finished, so the target is either the old file or the whole new one. Not thread-safe: one writer.
class PiecewiseFile {
 public:
  explicit PiecewiseFile(std::string target, unsigned mode = 0600);
  ~PiecewiseFile();  // an unfinished file is removed
  PiecewiseFile(const PiecewiseFile&) = delete;
  PiecewiseFile& operator=(const PiecewiseFile&) = delete;

  // False once any piece has failed; the later pieces and finish() then fail too.
  bool append(std::string_view bytes);
  // Flushes and renames the file over the target.
  bool finish();
  // Removes the temporary file; the target stays as it was.
  void discard();

 private:
  std::string target_;
  std::string temporary_;
  unsigned mode_;
  int fd_ = -1;
  bool failed_ = false;
};

}  // namespace vanoku::app
