#pragma once
// Desktop releases published by dropping files into the releases directory:
//   vanoku-<version>.tar.gz          the archive of the install directory
//   vanoku-<version>.tar.gz.minisig  its minisign signature (a release without one is not offered)
//   vanoku-<version>.notes.md        optional release notes
#include <filesystem>
#include <optional>
#include <string>

namespace vanoku::updates {

struct PublishedRelease {
  std::string version;
  std::string archive;  // file name inside the releases directory
  std::string signature;
  std::string notes;
  std::string pub_date;  // RFC 3339, from the archive's modification time
};

// The release with the highest semantic version, or nothing when none is published.
std::optional<PublishedRelease> newest_release(const std::filesystem::path& dir);

// True for the archive name of a release (and nothing else), so a request cannot name another file.
bool is_archive_name(const std::string& name);

}  // namespace vanoku::updates
