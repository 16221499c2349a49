// Semantic versions of releases: "1.2.3", "v1.2.3", "1.2.3-beta.1+build.5".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vanoku::updater {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped

  // Nothing when the text is not a semantic version (an optional leading "v" is allowed).
  static std::optional<Version> parse(std::string_view text);
  std::string text() const;
};

// Semantic-version precedence: -1, 0 or 1.
int compare(const Version& a, const Version& b);
inline bool operator<(const Version& a, const Version& b) { return compare(a, b) < 0; }
inline bool operator==(const Version& a, const Version& b) { return compare(a, b) == 0; }

}  // namespace vanoku::updater
