/*
 * Reads whole small files and writes files through a temporary sibling that is renamed over the
 * target. PiecewiseFile opens its temporary lazily on the first append, and each append writes
 * straight through to it. finish flushes, closes and renames the file, while discard, also run by
 * the destructor, removes any temporary that is left. write_file_atomically is one append followed
 * by finish.
 */
#include "app/files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace vanoku::app {

std::optional<std::string> read_small_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buf[8192];
  for (;;) {
    auto n = ::read(fd, buf, sizeof buf);
    // A read interrupted by a signal is retried rather than reported as a failure.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

bool write_file_atomically(const std::string& path, std::string_view contents, unsigned mode) {
  PiecewiseFile file(path, mode);
  // Even with empty contents, finish opens the temporary, so the target becomes an empty file
  // rather than being left alone.
  return file.append(contents) && file.finish();
}

PiecewiseFile::PiecewiseFile(std::string target, unsigned mode) : target_(std::move(target)), mode_(mode) {}

PiecewiseFile::~PiecewiseFile() { discard(); }

bool PiecewiseFile::append(std::string_view bytes) {
  if (failed_) return false;
  if (fd_ < 0) {
    std::error_code ec;
    auto target = std::filesystem::path(target_);
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    // The process id plus a random number names the temporary. O_EXCL below makes open fail rather
    // than reuse a file that already has that name.
    temporary_ = target_ + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}());
    fd_ = ec ? -1 : ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_);
    if (fd_ < 0) {
      temporary_.clear();
      // A failed directory creation or open marks the writer failed for good, so every later
      // append and finish returns false.
      return !(failed_ = true);
    }
  }
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    auto n = ::write(fd_, p, left);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write counts as failure, so the loop cannot spin without progress.
    if (n <= 0) return !(failed_ = true);
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

bool PiecewiseFile::finish() {
  // Appending nothing opens the temporary if no piece did yet, and returns false if the writer has
  // already failed.
  if (!append({})) {
    discard();
    return false;
  }
  bool ok = ::fsync(fd_) == 0;
  // close runs even when fsync failed, and either failure prevents the rename.
  ok = (::close(fd_) == 0) && ok;
  fd_ = -1;
  // The temporary sits in the target's directory, so rename replaces the target in one step.
  if (ok && ::rename(temporary_.c_str(), target_.c_str()) == 0) {
    temporary_.clear();
    return true;
  }
  failed_ = true;
  discard();
  return false;
}

void PiecewiseFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

}  // namespace vanoku::app
