/*
 * Finds the newest published release in a directory by matching file names against a versioned
 * archive pattern, skipping any archive without a signature file beside it, and ranking the rest
 * by semantic-version precedence. Precedence holds the parsed numbers and pre-release identifiers.
 * newest_release builds one for each candidate and keeps the highest, reading its signature,
 * optional notes and modification time only when it takes the lead. is_archive_name checks a name
 * against the same pattern.
 */
#include "updates/releases.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>
#include <vector>

namespace vanoku::updates {
namespace fs = std::filesystem;
namespace {

// Group 1 is the whole version, including an optional leading v. Groups 2 to 4 are the numbers,
// which may not have leading zeros, so "01" does not match. Group 6 is the pre-release text after
// the dash. regex_match must match the entire name, so "vanoku-1.2.3.tar.gz.minisig" is not an
// archive.
const std::regex archive_pattern(R"(vanoku-(v?(0|[1-9]\d*)\.(0|[1-9]\d*)\.(0|[1-9]\d*)(-([0-9A-Za-z.-]+))?)\.tar\.gz)");

// Precedence of two versions of the archive pattern: numbers, then a release above its pre-releases,
// then the pre-release identifiers one by one (numeric ones numerically and below textual ones).
struct Precedence {
  // Major, minor and patch are compared in that order by the tuple's own ordering.
  std::tuple<unsigned long long, unsigned long long, unsigned long long> core;
  std::vector<std::string> pre;

  bool operator<(const Precedence& o) const {
    if (core != o.core) return core < o.core;
    // A version with pre-release identifiers sorts below the same numbers without any, so
    // 1.0.0-rc.1 < 1.0.0.
    if (pre.empty() != o.pre.empty()) return !pre.empty();
    for (size_t i = 0; i < std::min(pre.size(), o.pre.size()); ++i) {
      const auto &a = pre[i], &b = o.pre[i];
      if (a == b) continue;
      const bool na = a.find_first_not_of("0123456789") == std::string::npos;
      const bool nb = b.find_first_not_of("0123456789") == std::string::npos;
      // For digit strings without leading zeros, comparing length before text orders them
      // numerically with no conversion, so "9" < "10" and a very long number cannot overflow.
      if (na && nb) return a.size() != b.size() ? a.size() < b.size() : a < b;
      // A numeric identifier sorts below a textual one: "1" < "alpha".
      if (na != nb) return na;
      return a < b;
    }
    // When every shared identifier is equal, the longer list is higher: "alpha" < "alpha.1".
    return pre.size() < o.pre.size();
  }
};

// Reads the whole file as bytes. A file that cannot be opened yields an empty string rather than
// an error.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Converts file-clock time to system-clock time, then to whole seconds (the fraction is dropped),
// and formats it in UTC with a Z suffix.
std::string rfc3339(fs::file_time_type t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(
      std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t)));
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

}  // namespace

bool is_archive_name(const std::string& name) { return std::regex_match(name, archive_pattern); }

// The error_code overloads keep filesystem failures from throwing: an unreadable directory gives
// an empty loop and so nullopt.
std::optional<PublishedRelease> newest_release(const fs::path& dir) {
  std::error_code ec;
  std::optional<std::pair<Precedence, PublishedRelease>> best;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    std::smatch m;
    // Directories, other non-files and names outside the pattern are skipped.
    if (!entry.is_regular_file(ec) || !std::regex_match(name, m, archive_pattern)) continue;
    const fs::path signature = dir / (name + ".minisig");
    // An archive without its .minisig file is never offered.
    if (!fs::is_regular_file(signature, ec)) continue;
    Precedence p{{std::stoull(m[2]), std::stoull(m[3]), std::stoull(m[4])}, {}};
    if (m[6].matched) {
      std::stringstream ids(m[6].str());
      // Splits the pre-release text at dots, so "rc.1" becomes {"rc", "1"}.
      for (std::string id; std::getline(ids, id, '.');) p.pre.push_back(id);
    }
    // Equal precedence, as with 1.2.3 and v1.2.3, keeps whichever the directory listing gave
    // first. A later candidate replaces the best only when it is strictly higher.
    if (best && !(best->first < p)) continue;
    PublishedRelease r;
    r.version = m[1].str();
    r.archive = name;
    r.signature = read_text(signature);
    // The notes name uses the captured version, including any leading v, so the notes must be
    // named the same way as their archive.
    const fs::path notes = dir / ("vanoku-" + r.version + ".notes.md");
    if (fs::is_regular_file(notes, ec)) r.notes = read_text(notes);
    r.pub_date = rfc3339(entry.last_write_time(ec));
    best.emplace(std::move(p), std::move(r));
  }
  if (!best) return std::nullopt;
  return std::move(best->second);
}

}  // namespace vanoku::updates
