#pragma once
// ZIP archives of stored files, made while they are sent: each file is read from the store in
// small pieces and compressed into the reply as the client takes it, so an archive of any size
// never sits whole in memory or on disk.
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "files/storage.hpp"
#include "http/message.hpp"

struct archive;  // the archive library's writer

namespace vanoku::files {

// Names for the files of an archive, in the same order: each safe to unpack anywhere (no folders,
// no "..", no leading dot, no control or direction-changing characters, none of the characters
// Windows refuses, not a reserved device name, at most 150 bytes) and unique regardless of case;
// a repeated name gets " (2)", " (3)"... before its extension.
std::vector<std::string> archive_entry_names(const std::vector<std::string>& file_names);

// Whether a file of this name is compressed already (PDF, images, office files, archives): such
// files are stored as they are instead of being compressed again.
bool compressed_already(const std::string& file_name);

struct ZipEntry {
  std::string name;  // as archive_entry_names gives it
  std::string key;   // the stored object
  std::time_t modified = 0;
};

// The archive as a reply body of unknown size (sent chunked). Throws std::runtime_error from
// read() when an object cannot be read or the archive cannot be written (the server then cuts
// the connection, so a client never keeps a truncated archive as whole).
class ZipStream final : public http::BodySource {
 public:
  // Every object must exist when the stream is made (a missing one throws std::runtime_error).
  ZipStream(Storage& storage, std::vector<ZipEntry> entries);
  ~ZipStream() override;
  ZipStream(const ZipStream&) = delete;
  ZipStream& operator=(const ZipStream&) = delete;

  std::uint64_t size() const override { return unknown_size; }
  std::size_t read(char* buffer, std::size_t n) override;

  // The bytes made and not yet taken: what the archive holds in memory now (about one piece of a
  // file, whatever the archive's size).
  std::size_t held() const { return out_.size() - taken_; }

  // Called by the archive writer with the bytes it made.
  void made(const void* bytes, std::size_t n);

 private:
  struct Item {
    ZipEntry entry;
    std::uint64_t size;
  };
  void step();  // makes the next piece: a header, a piece of a file, or the archive's end
  [[noreturn]] void fail(const char* what);

  Storage& storage_;
  std::vector<Item> items_;
  std::size_t next_ = 0;                     // the next item to start
  std::shared_ptr<http::BodySource> file_;   // the item being read
  std::uint64_t left_ = 0;                   // its bytes not yet read
  std::vector<char> piece_;
  std::string out_;
  std::size_t taken_ = 0;
  bool ended_ = false;
  ::archive* archive_ = nullptr;
};

}  // namespace vanoku::files
