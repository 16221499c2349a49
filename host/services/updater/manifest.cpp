/*
 * Turns the update endpoint's JSON into a Release and decides whether to offer it.
 * endpoint_address fills the placeholders of the configured address. platform_keys lists the keys
 * that read_manifest tries inside a platforms object. newer_release compares the offered version
 * with the running one through Version::parse. The error texts are what users see, and the tests
 * compare some of them exactly.
 */
#include "services/updater/manifest.hpp"

#include "services/updater/version.hpp"

#include <boost/json.hpp>

namespace vanoku::updater {
namespace json = boost::json;
namespace {

// A missing member and a member of another JSON type both read as empty, so callers treat empty as
// unset.
std::string text_member(const json::object& o, std::string_view key) {
  if (auto* v = o.if_contains(key); v && v->is_string()) return std::string(v->get_string());
  return {};
}

// Example: {"a", "b"} gives ["a", "b"], the form quoted inside the fallback error message.
std::string quoted_list(const std::vector<std::string>& keys) {
  std::string out = "[";
  for (size_t i = 0; i < keys.size(); ++i) out += (i ? ", \"" : "\"") + keys[i] + "\"";
  return out + "]";
}

// Each search resumes after the inserted text, so a replacement that itself contains the
// placeholder is not expanded again.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

// Most specific key first; on this build that is "linux-x86_64-tar", then "linux-x86_64".
std::vector<std::string> platform_keys() {
  std::string base = std::string(target_os) + "-" + std::string(target_arch);
  return {base + "-" + std::string(bundle_kind), base};
}

std::string endpoint_address(std::string_view endpoint, std::string_view current_version) {
  std::string address(endpoint);
  replace_all(address, "{{current_version}}", current_version);
  replace_all(address, "{{target}}", target_os);
  replace_all(address, "{{arch}}", target_arch);
  replace_all(address, "{{bundle_type}}", bundle_kind);
  return address;
}

// A platforms object, once present, overrides the top-level url and signature, which are then
// never read. A key whose entry lacks either field is skipped so that a later key can still match.
// When no key matches, the error lists every key tried.
Release read_manifest(std::string_view body, const std::vector<std::string>& keys) {
  json::error_code ec;
  json::value doc = json::parse(body, ec);
  if (ec || !doc.is_object()) throw ManifestError("the updater response is not a JSON object");
  const auto& o = doc.get_object();
  Release r;
  auto* version = o.if_contains("version");
  if (!version || !version->is_string()) throw ManifestError("the `version` field was not set on the updater response");
  r.version = std::string(version->get_string());
  r.notes = text_member(o, "notes");
  r.pub_date = text_member(o, "pub_date");

  if (auto* platforms = o.if_contains("platforms"); platforms && platforms->is_object()) {
    for (const auto& key : keys) {
      auto* entry = platforms->get_object().if_contains(key);
      if (!entry || !entry->is_object()) continue;
      r.url = text_member(entry->get_object(), "url");
      r.signature = text_member(entry->get_object(), "signature");
      if (!r.url.empty() && !r.signature.empty()) return r;
    }
    throw ManifestError("None of the fallback platforms `" + quoted_list(keys) +
                        "` were found in the response `platforms` object");
  }
  r.url = text_member(o, "url");
  if (r.url.empty()) throw ManifestError("the `url` field was not set on the updater response");
  r.signature = text_member(o, "signature");
  if (r.signature.empty()) throw ManifestError("the `signature` field was not set on the updater response");
  return r;
}

// An unparsable version on either side throws rather than quietly offering nothing. An equal or
// older offer yields nothing. Otherwise the release is returned as given, so its version text
// keeps any leading v.
std::optional<Release> newer_release(Release release, std::string_view current_version) {
  auto offered = Version::parse(release.version);
  if (!offered) throw ManifestError("the updater response has an invalid version `" + release.version + "`");
  auto current = Version::parse(current_version);
  if (!current) throw ManifestError("the running version `" + std::string(current_version) + "` is invalid");
  if (!(*current < *offered)) return std::nullopt;
  return release;
}

}  // namespace vanoku::updater
