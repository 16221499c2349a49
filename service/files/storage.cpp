/*
 * Provides the local-disk backend of Storage and the rule for valid keys. Every key passes
 * valid_storage_key in path_of before it becomes a path under root_. Writes go to a hidden temp
 * file in the target's own directory, are fsynced, and are then renamed onto the target. Readers
 * therefore see either the old object or the complete new one. Reads hand out a FileSource that
 * preads a fixed byte range through its own descriptor. open_local_file reuses FileSource for
 * whole files the service has made.
 */
#include "files/storage.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

#include "core/random.hpp"

namespace vanoku::files {

bool valid_storage_key(std::string_view key) {
  // Empty keys, keys over 1024 bytes and absolute keys are rejected before any segment is
  // examined.
  if (key.empty() || key.size() > 1024 || key.front() == '/') return false;
  for (unsigned char c : key)
    if (c < 0x20 || c == 0x7f || c == '\\') return false;
  std::size_t start = 0;
  // The loop runs while start <= size, so a trailing slash yields one more, empty segment. For
  // example, "a/b/" splits into "a", "b", "" and is rejected.
  while (start <= key.size()) {
    auto slash = key.find('/', start);
    std::string_view seg = key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // This rejects "a//b" (an empty middle segment) as well as any "." or ".." segment.
    if (seg.empty() || seg == "." || seg == "..") return false;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return true;
}

namespace {

class FileSource final : public http::BodySource {
 public:
  // The range is fixed at construction; size_ keeps reporting the full range while left_ counts
  // down.
  FileSource(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), left_(length), size_(length) {}
  ~FileSource() override { ::close(fd_); }
  std::uint64_t size() const override { return size_; }
  std::size_t read(char* buffer, std::size_t n) override {
    if (left_ == 0) return 0;
    // Reads are clamped to what remains of the range: with left_ 10 and n 4096, only 10 bytes are
    // read.
    if (n > left_) n = static_cast<std::size_t>(left_);
    ssize_t got;
    // pread leaves the descriptor's file position alone, so the offset is tracked here in offset_.
    do got = ::pread(fd_, buffer, n, static_cast<off_t>(offset_));
    while (got < 0 && errno == EINTR);
    // A zero-byte read means the file is shorter than the promised range. It throws rather than
    // returning 0, which a caller would take for a normal end.
    if (got <= 0) throw std::runtime_error("stored file ended early or could not be read");
    offset_ += static_cast<std::uint64_t>(got);
    left_ -= static_cast<std::uint64_t>(got);
    return static_cast<std::size_t>(got);
  }

 private:
  int fd_;
  std::uint64_t offset_, left_, size_;
};

class LocalWriter final : public ObjectWriter {
 public:
  LocalWriter(std::filesystem::path target) : target_(std::move(target)) {
    std::filesystem::create_directories(target_.parent_path());
    // The temp file sits in the target's directory so the final rename stays within one file
    // system.
    temp_ = target_.parent_path() / (".upload-" + core::random_token(12));
    // O_EXCL makes creation fail if the random name already exists, so two writers never share a
    // temp file.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (fd_ < 0) throw std::runtime_error("cannot create " + temp_.string());
  }
  ~LocalWriter() override {
    if (fd_ >= 0) ::close(fd_);
    // This removal is how an uncommitted writer leaves nothing behind, including when an exception
    // unwinds past it.
    if (!committed_) {
      std::error_code ec;
      std::filesystem::remove(temp_, ec);
    }
  }
  void write(std::string_view data) override {
    // write may store fewer bytes than asked, so the loop continues until the whole view is
    // written.
    while (!data.empty()) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("cannot write " + temp_.string());
      data.remove_prefix(static_cast<std::size_t>(n));
      size_ += static_cast<std::uint64_t>(n);
    }
  }
  std::uint64_t size() const override { return size_; }
  void commit() override {
    // fsync runs before the rename so the bytes are on disk before the name points at them. fd_
    // becomes -1 on both paths, so the destructor never closes the descriptor a second time.
    if (::fsync(fd_) != 0 || ::close(fd_) != 0) {
      fd_ = -1;
      throw std::runtime_error("cannot write " + temp_.string());
    }
    fd_ = -1;
    std::filesystem::rename(temp_, target_);  // atomic: readers see the old object or the whole new one
    committed_ = true;
  }

 private:
  std::filesystem::path target_, temp_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  bool committed_ = false;
};

class LocalStorage final : public Storage {
 public:
  explicit LocalStorage(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_);
  }
  std::unique_ptr<ObjectWriter> writer(std::string_view key) override {
    return std::make_unique<LocalWriter>(path_of(key));
  }
  void put(std::string_view key, std::string_view bytes) override {
    auto w = writer(key);
    w->write(bytes);
    w->commit();
  }
  std::optional<std::uint64_t> size(std::string_view key) override {
    std::error_code ec;
    auto p = path_of(key);
    // A directory or other non-regular entry is reported as absent.
    if (!std::filesystem::is_regular_file(p, ec)) return std::nullopt;
    auto n = std::filesystem::file_size(p, ec);
    if (ec) return std::nullopt;
    return n;
  }
  std::shared_ptr<http::BodySource> open(std::string_view key, std::uint64_t offset, std::uint64_t length) override {
    auto p = path_of(key);
    // O_NOFOLLOW refuses a symbolic link at the final path component. The range is not checked
    // against the file's size here; reading past the end makes FileSource throw.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    return std::make_shared<FileSource>(fd, offset, length);
  }
  bool remove(std::string_view key) override {
    std::error_code ec;
    // This returns false when nothing was removed. std::filesystem::remove also removes an empty
    // directory, which the upload code relies on for part folders.
    return std::filesystem::remove(path_of(key), ec);
  }
  void put_file(std::string_view key, const std::filesystem::path& file) override {
    auto target = path_of(key);
    std::filesystem::create_directories(target.parent_path());
    std::error_code ec;
    // The rename fails with an error code across file systems; the code then falls back to copying
    // through a writer in 1 MiB reads.
    std::filesystem::rename(file, target, ec);  // same file system: nothing is copied
    if (!ec) return;
    auto w = writer(key);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error("cannot read " + file.string());
    std::vector<char> buf(1 << 20);
    for (;;) {
      ssize_t n = ::read(fd, buf.data(), buf.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ::close(fd);
        throw std::runtime_error("cannot read " + file.string());
      }
      if (n == 0) break;
      w->write(std::string_view(buf.data(), static_cast<std::size_t>(n)));
    }
    ::close(fd);
    w->commit();
  }
  void compose(std::string_view key, const std::vector<std::string>& parts) override {
    auto target = path_of(key);
    std::filesystem::create_directories(target.parent_path());
    auto temp = target.parent_path() / (".compose-" + core::random_token(12));
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0640);
    if (out < 0) throw std::runtime_error("cannot create " + temp.string());
    try {
      // Parts are appended in the given order; a missing or unreadable part aborts the whole
      // object.
      for (const auto& part : parts) {
        auto source = path_of(part);
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (in < 0) throw std::runtime_error("missing part " + part);
        // The kernel copies between the files without passing the bytes through this process.
        for (;;) {
          // Null offsets let both descriptors' positions advance. Each call copies up to 1 GiB,
          // and a return of 0 marks the end of the part.
          ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0) {
            ::close(in);
            throw std::runtime_error("cannot copy part " + part);
          }
          if (n == 0) break;
        }
        ::close(in);
      }
      // On any failure the temp file is closed and deleted before the error is rethrown, so the
      // target is never touched. The part objects themselves are left in place.
      if (::fsync(out) != 0) throw std::runtime_error("cannot write " + temp.string());
    } catch (...) {
      ::close(out);
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      throw;
    }
    ::close(out);
    std::filesystem::rename(temp, target);
  }
  std::optional<std::filesystem::path> local_path(std::string_view key) override { return path_of(key); }

 private:
  std::filesystem::path path_of(std::string_view key) const {
    // Every method that takes a key goes through here, so an invalid key throws
    // std::invalid_argument before the disk is touched.
    if (!valid_storage_key(key)) throw std::invalid_argument("invalid storage key");
    return root_ / std::filesystem::path(std::string(key));
  }
  std::filesystem::path root_;
};

}  // namespace

std::shared_ptr<http::BodySource> open_local_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st {};
  // The size comes from fstat on the already opened descriptor. The name can then be unlinked, and
  // reads go on through the descriptor.
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_shared<FileSource>(fd, 0, static_cast<std::uint64_t>(st.st_size));
}

std::unique_ptr<Storage> make_local_storage(const std::filesystem::path& root) {
  return std::make_unique<LocalStorage>(root);
}

}  // namespace vanoku::files
