#pragma once
// The file store: objects under storage keys. The local backend keeps them under
// <data-dir>/files; another backend (S3-compatible) implements the same interface.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace vanoku::files {

// A key is relative, '/'-separated, without empty, "." or ".." segments, backslashes, NUL or
// other control characters, at most 1024 bytes. Only such keys reach a backend.
bool valid_storage_key(std::string_view key);

// Streams one object in; nothing is visible under the key until commit().
class ObjectWriter {
 public:
  virtual ~ObjectWriter() = default;
  virtual void write(std::string_view data) = 0;
  virtual std::uint64_t size() const = 0;
  virtual void commit() = 0;  // an uncommitted writer leaves nothing behind
};

class Storage {
 public:
  virtual ~Storage() = default;
  // All of these throw std::invalid_argument for an invalid key.
  virtual std::unique_ptr<ObjectWriter> writer(std::string_view key) = 0;
  virtual void put(std::string_view key, std::string_view bytes) = 0;
  // The object's size, or nothing when it does not exist.
  virtual std::optional<std::uint64_t> size(std::string_view key) = 0;
  // Reads `length` bytes from `offset` as a reply body; null when the object does not exist.
  virtual std::shared_ptr<http::BodySource> open(std::string_view key, std::uint64_t offset,
                                                 std::uint64_t length) = 0;
  virtual bool remove(std::string_view key) = 0;
  // Moves a finished local file (a spooled request body) in as the object.
  virtual void put_file(std::string_view key, const std::filesystem::path& file) = 0;
  // Writes the objects `parts`, in order, as one new object under `key`.
  virtual void compose(std::string_view key, const std::vector<std::string>& parts) = 0;
  // Where the object lies on this machine, for tools that read files (thumbnails); nothing when
  // the backend keeps objects elsewhere.
  virtual std::optional<std::filesystem::path> local_path(std::string_view key) = 0;
};

std::unique_ptr<Storage> make_local_storage(const std::filesystem::path& root);

// A file of this machine as a reply body (a file the service made for one reply); the file may be
// removed as soon as this returns, the body still reads it. Null when it cannot be opened.
std::shared_ptr<http::BodySource> open_local_file(const std::filesystem::path& file);

}  // namespace vanoku::files
