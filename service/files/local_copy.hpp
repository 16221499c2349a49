#pragma once
// A stored object as a file of this machine, for tools that read files (thumbnails, PDF combines):
// the object in place when the store keeps it on this machine, else a copy in the spool folder
// (named like a spooled body, so that a restart clears what a crash left), removed with this.
#include <filesystem>
#include <memory>
#include <string_view>

#include "files/storage.hpp"

namespace vanoku::files {

class LocalCopy {
 public:
  ~LocalCopy();
  LocalCopy(const LocalCopy&) = delete;
  LocalCopy& operator=(const LocalCopy&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // Null when the object does not exist.
  static std::unique_ptr<LocalCopy> of(Storage& storage, const std::filesystem::path& spool_dir, std::string_view key,
                                       std::string_view extension);

 private:
  LocalCopy(std::filesystem::path path, bool owned) : path_(std::move(path)), owned_(owned) {}
  std::filesystem::path path_;
  bool owned_;
};

}  // namespace vanoku::files
