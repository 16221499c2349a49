// The update manifest the update endpoint answers, and the choice of what to offer.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::updater {

// The archive kind this program installs from; the manifest's platform keys name it.
inline constexpr std::string_view bundle_kind = "tar";
inline constexpr std::string_view target_os = "linux";
inline constexpr std::string_view target_arch = "x86_64";

struct Release {
  std::string version;  // as the manifest wrote it
  std::string notes;
  std::string pub_date;
  std::string url;        // the archive
  std::string signature;  // its minisign signature
};

// A refused manifest; what() is the message shown to the user.
struct ManifestError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The platform keys tried in order: "<os>-<arch>-<kind>", then "<os>-<arch>".
std::vector<std::string> platform_keys();

// The endpoint with {{current_version}}, {{target}}, {{arch}} and {{bundle_type}} filled in.
std::string endpoint_address(std::string_view endpoint, std::string_view current_version);

// Reads a manifest in either form (per-platform entries or one top-level archive) and picks
// the first platform key with both an address and a signature. Throws ManifestError.
Release read_manifest(std::string_view body, const std::vector<std::string>& keys);

// The release when its version is newer than the running one (never a downgrade); nothing
// otherwise. Throws ManifestError when either version is not a semantic version.
std::optional<Release> newer_release(Release release, std::string_view current_version);

}  // namespace vanoku::updater
