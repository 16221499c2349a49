/*
 * Turns a stored object into a file path that file-reading tools can use. When the store reports a
 * local path, that file is used in place; otherwise the object is streamed into a freshly named
 * spool file. The returned LocalCopy owns the path, so callers keep it alive while a tool reads
 * the file.
 */
#include "files/local_copy.hpp"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "core/random.hpp"

namespace vanoku::files {

LocalCopy::~LocalCopy() {
  // An in-place path belongs to the store and is never deleted here, and the error_code overload
  // keeps the destructor from throwing.
  if (!owned_) return;
  std::error_code ec;
  std::filesystem::remove(path_, ec);
}

std::unique_ptr<LocalCopy> LocalCopy::of(Storage& storage, const std::filesystem::path& spool_dir, std::string_view key,
                                         std::string_view extension) {
  if (auto in_place = storage.local_path(key)) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*in_place, ec)) return nullptr;
    return std::unique_ptr<LocalCopy>(new LocalCopy(*in_place, false));
  }
  auto size = storage.size(key);
  if (!size) return nullptr;
  auto source = storage.open(key, 0, *size);
  if (!source) return nullptr;
  std::filesystem::create_directories(spool_dir);
  std::unique_ptr<LocalCopy> copy(
      new LocalCopy(spool_dir / ("body-" + core::new_id() + std::string(extension)), true));
  std::FILE* out = std::fopen(copy->path_.c_str(), "wb");
  // Throwing here destroys copy, and its destructor removes the partial spool file.
  if (!out) throw std::runtime_error("cannot write " + copy->path_.string());
  std::vector<char> piece(1 << 20);
  for (std::size_t n; (n = source->read(piece.data(), piece.size())) > 0;)
    if (std::fwrite(piece.data(), 1, n, out) != n) {
      std::fclose(out);
      throw std::runtime_error("cannot write " + copy->path_.string());
    }
  if (std::fclose(out) != 0) throw std::runtime_error("cannot write " + copy->path_.string());
  return copy;
}

}  // namespace vanoku::files
