/*
 * Tests the asset server against an embedded table built from the fixture directory. Each request
 * path must resolve to the right file, content type and bytes, with the stated number of fallback
 * log lines. Every fixture file must be found by its relative name, and nothing else may be found.
 * Key decoding and type detection are checked case by case. Expected bytes always come from
 * reading the fixture file from disk.
 */
#include "config/asset_server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace vanoku::assets {
extern const Table test_assets;
}

namespace {
using namespace vanoku;

// Reads a fixture as binary; a file that cannot be opened yields an empty string.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(VANOKU_TEST_ASSETS_DIR) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Case {
  const char* request;
  const char* served;
  const char* type;
  size_t fallbacks;  // debug lines written before the hit
};

class ServeAsset : public ::testing::TestWithParam<Case> {};

TEST_P(ServeAsset, ServesTheRightFileWithItsType) {
  const auto& c = GetParam();
  std::vector<std::string> log;
  auto asset = config::serve_asset(assets::test_assets, c.request, [&](const std::string& l) { log.push_back(l); });
  ASSERT_TRUE(asset) << c.request;
  EXPECT_EQ(asset->name, c.served);
  EXPECT_EQ(asset->content_type, c.type);
  EXPECT_EQ(asset->bytes, fixture(c.served));
  EXPECT_EQ(log.size(), c.fallbacks);
}

// The fallback counts trace the candidate order. "/settings" misses "settings" and logs once
// before "settings.html". "/docs" also misses "docs.html" and logs twice before "docs/index.html".
// A deep path misses all three candidates and logs three times before the root index.html. A
// trailing slash on a file path is dropped, and percent escapes are decoded before lookup.
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeAsset,
    ::testing::Values(Case{"/", "index.html", "text/html", 0},                      //
                      Case{"", "index.html", "text/html", 0},                       //
                      Case{"/pdfjs/web/a%20b.txt", "pdfjs/web/a b.txt", "text/plain", 0},
                      Case{"/_app/immutable/chunks/app.js", "_app/immutable/chunks/app.js", "text/javascript", 0},
                      Case{"/_app/immutable/chunks/app.js/", "_app/immutable/chunks/app.js", "text/javascript", 0},
                      Case{"/_app/version.json", "_app/version.json", "application/json", 0},
                      Case{"/settings", "settings.html", "text/html", 1},
                      Case{"/docs", "docs/index.html", "text/html", 2},
                      Case{"/settings/account/profile", "index.html", "text/html", 3}));

// Each line names the candidate that missed and the one tried next, ending with the root
// index.html.
TEST(ServeAsset, FallbackLinesNameTheMissingPathAndTheNextCandidate) {
  std::vector<std::string> log;
  config::serve_asset(assets::test_assets, "/dashboard", [&](const std::string& l) { log.push_back(l); });
  ASSERT_EQ(log.size(), 3u);
  EXPECT_NE(log[0].find("dashboard"), std::string::npos);
  EXPECT_NE(log[0].find("dashboard.html"), std::string::npos);
  EXPECT_NE(log[1].find("dashboard/index.html"), std::string::npos);
  EXPECT_NE(log[2].find("index.html"), std::string::npos);
}

TEST(ServeAsset, EveryEmbeddedFileIsFoundAndOthersAreNot) {
  size_t files = 0;
  const std::filesystem::path root = VANOKU_TEST_ASSETS_DIR;
  // Names here are relative, forward-slashed and undecoded, the exact form that find_asset
  // matches. The final count check shows the table holds no extra files.
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    ++files;
    auto name = std::filesystem::relative(e.path(), root).generic_string();
    const auto* entry = config::find_asset(assets::test_assets, name);
    ASSERT_NE(entry, nullptr) << name;
    EXPECT_EQ(config::decompress_asset(assets::test_assets, *entry), fixture(name));
  }
  EXPECT_EQ(files, assets::test_assets.file_count);
  // find_asset does no normalising: a leading slash, a directory name, an undecoded escape or an
  // empty name all miss.
  for (const char* missing : {"index.htm", "/index.html", "_app", "pdfjs/web/a%20b.txt", ""})
    EXPECT_EQ(config::find_asset(assets::test_assets, missing), nullptr) << missing;
}

TEST(ServeAsset, WithoutIndexHtmlTheRequestFails) {
  // With no index.html even the last fallback fails, and the last log line says so.
  const assets::Table empty{nullptr, 1, nullptr, 0, 0, "", nullptr};
  std::vector<std::string> log;
  EXPECT_FALSE(config::serve_asset(empty, "/anything", [&](const std::string& l) { log.push_back(l); }));
  EXPECT_EQ(log.back(), "asset not found: index.html");
}

TEST(AssetKey, DecodesAndNormalises) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/", "index.html"},          {"", "index.html"},        {"/a%20b", "a b"},
      {"/dir/", "dir"},             {"/%zz", "%zz"},           {"/%E2%82%AC", "\xE2\x82\xAC"},
      {"/%FF", "\xEF\xBF\xBD"},     {"/a%2", "a%2"},
  };
  // An empty or root path maps to index.html, and a trailing slash is dropped. Malformed or
  // truncated escapes stay literal. Decoded bytes that form valid UTF-8 pass through, and an
  // invalid byte is replaced.
  for (const auto& c : cases) EXPECT_EQ(config::asset_key(c.in), c.out) << c.in;
}

TEST(ContentType, FromNameThenBytes) {
  struct {
    const char* name;
    const char* bytes;
    const char* type;
  } cases[] = {
      {"a.js", "", "text/javascript"},       {"a.mjs", "", "text/javascript"},   {"a.CSS", "", "text/css"},
      {"a.wasm", "", "application/wasm"},    {"a.svg", "", "image/svg+xml"},     {"f.woff2", "", "font/woff2"},
      {"noext", "%PDF-1.7", "application/pdf"}, {"dir.v2/noext", "\x89PNG\r\n\x1a\n", "image/png"},
      {"noext", "plain", "application/octet-stream"},
  };
  // The extension is matched case-insensitively, and a dot in a directory name is not taken as
  // one, so "dir.v2/noext" falls back to its leading bytes. With no known extension or signature,
  // the type is application/octet-stream.
  for (const auto& c : cases) EXPECT_EQ(config::content_type(c.name, c.bytes), c.type) << c.name;
}

}  // namespace
