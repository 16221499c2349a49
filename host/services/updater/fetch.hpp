// The updater's downloads: the manifest into memory, the archive into a file, over libcurl.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace vanoku::updater {

struct FetchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Only web addresses are fetched; plain http only from a loopback host.
bool fetchable(const std::string& url);

// The body of a successful GET; nothing for 204 No Content. Throws FetchError.
std::optional<std::string> fetch_text(const std::string& url);

struct DownloadEvents {
  // Once, when the reply's headers arrived: the announced length, if any.
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  // For each received chunk.
  std::function<void(std::uint64_t chunk_length)> progress;
};

// Streams the body of a successful GET into the file. Throws FetchError.
void download_file(const std::string& url, const std::filesystem::path& to, const DownloadEvents& events);

}  // namespace vanoku::updater
