/*
 * Parses and orders semantic version strings. parse drops an optional leading "v", checks and then
 * discards build metadata after "+", splits off a pre-release part at the first "-", and needs
 * exactly three numeric core fields without leading zeros. compare follows semantic-version
 * precedence: the numeric core first, then a release above its pre-releases, then the pre-release
 * identifiers one by one.
 */
#include "services/updater/version.hpp"

#include <algorithm>
#include <charconv>

namespace vanoku::updater {
namespace {

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> number(std::string_view s) {
  // Leading zeros are rejected ("01" fails, "0" passes). from_chars fails on a value beyond
  // uint64, so an overflowing field also gives nothing.
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Empty parts are kept: "1..2" gives {"1", "", "2"} and "" gives {""}. This lets identifier_ok and
// number reject empty fields.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool identifier_ok(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
  // Build metadata is cut off before looking for "-", so a hyphen inside it, as in
  // "1.0.0+build-1", does not start a pre-release. "1.2.3+" is rejected because split gives one
  // empty identifier.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    for (auto id : split(text.substr(plus + 1), '.'))
      if (!identifier_ok(id)) return std::nullopt;
    text = text.substr(0, plus);
  }
  std::string_view pre;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    // "1.2.3-" is rejected. A "-" inside the pre-release itself, as in "1.0.0-rc-1", stays part of
    // the identifier "rc-1".
    if (pre.empty()) return std::nullopt;
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  Version v;
  auto a = number(core[0]), b = number(core[1]), c = number(core[2]);
  if (!a || !b || !c) return std::nullopt;
  v.major = *a, v.minor = *b, v.patch = *c;
  if (!pre.empty())
    for (auto id : split(pre, '.')) {
      // Numeric pre-release identifiers may not have leading zeros ("beta.01" fails), but mixed
      // ones like "0a" are allowed.
      if (!identifier_ok(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
  return v;
}

std::string Version::text() const {
  // The text has no leading "v" and no build metadata: "v1.2.3-beta.1+b.5" parses and prints as
  // "1.2.3-beta.1".
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (size_t i = 0; i < pre.size(); ++i) s += (i == 0 ? "-" : ".") + pre[i];
  return s;
}

int compare(const Version& a, const Version& b) {
  auto three_way = [](auto x, auto y) { return x < y ? -1 : x > y ? 1 : 0; };
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A release ranks above its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (size_t i = 0; i < std::min(a.pre.size(), b.pre.size()); ++i) {
    const auto &x = a.pre[i], &y = b.pre[i];
    const bool nx = all_digits(x), ny = all_digits(y);
    // Two numeric identifiers compare by length first, then as strings. Without leading zeros, a
    // longer string is the larger number ("10" above "9"), so no conversion can overflow. A
    // numeric identifier ranks below an alphanumeric one.
    int c = nx && ny   ? three_way(x.size(), y.size()) ? three_way(x.size(), y.size()) : three_way(x, y)
            : nx != ny ? (nx ? -1 : 1)
                       : three_way(x, y);
    if (c) return c;
  }
  // When one identifier list is a prefix of the other, the longer one ranks higher: "1.0.0-alpha"
  // < "1.0.0-alpha.1".
  return three_way(a.pre.size(), b.pre.size());
}

}  // namespace vanoku::updater
