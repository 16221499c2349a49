// The UI build served to browsers: files, the index.html fallback, caching and no way out of the directory.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Parent folders are created so nested asset paths can be written; the stream truncates any
// existing file.
void write(const std::filesystem::path& p, const std::string& text) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

TEST(UiFiles, ServesTheBuildWithFallbackAndNeverLeavesIt) {
  TempDir dir;
  auto ui = dir.path / "ui";
  write(ui / "index.html", "<!doctype html><title>app</title>");
  write(ui / "_app" / "immutable" / "entry" / "start.B1x2.js", "export const start = 1;");
  write(ui / "favicon.svg", "<svg/>");
  // Sits beside the ui folder, outside it, so the traversal cases can try to reach it.
  write(dir.path / "secret.txt", "not for the web");
  // ui_dir is set through the settings hook, before the App is built.
  TestService svc({.settings = [&](core::Settings& s) { s.ui_dir = ui; }});

  struct Case {
    std::string path;
    long status;
    std::string type, cache, body;
  };
  const std::string index = "<!doctype html><title>app</title>";
  // http_call keeps "..", so both literal and percent-encoded traversals reach the server and must
  // give the plain-text 404. Unknown non-API paths fall back to index.html with no-cache, files
  // under _app/immutable get a year (31536000 seconds) of immutable caching, and /api paths answer
  // with a JSON 404 instead of the fallback.
  const std::vector<Case> cases = {
      {"/", 200, "text/html; charset=utf-8", "no-cache", index},
      {"/org1/prj1/documents?tab=register", 200, "text/html; charset=utf-8", "no-cache", index},
      {"/_app/immutable/entry/start.B1x2.js", 200, "text/javascript; charset=utf-8",
       "public, max-age=31536000, immutable", "export const start = 1;"},
      {"/favicon.svg", 200, "image/svg+xml", "no-cache", "<svg/>"},
      {"/../secret.txt", 404, "text/plain; charset=utf-8", "", "Not found\n"},
      {"/_app/../../secret.txt", 404, "text/plain; charset=utf-8", "", "Not found\n"},
      {"/%2e%2e/secret.txt", 404, "text/plain; charset=utf-8", "", "Not found\n"},
      {"/_app/immutable/..%2f..%2f..%2fsecret.txt", 404, "text/plain; charset=utf-8", "", "Not found\n"},
      {"/api/unknown", 404, "application/json", "", R"({"success":false,"error":"Not found"})"},
  };
  for (const auto& c : cases) {
    auto res = svc.get(c.path);
    EXPECT_EQ(res.status, c.status) << c.path;
    EXPECT_EQ(res.header("content-type"), c.type) << c.path;
    EXPECT_EQ(res.header("cache-control"), c.cache) << c.path;
    EXPECT_EQ(res.body, c.body) << c.path;
  }
  auto head = svc.call({.method = "HEAD", .path = "/_app/immutable/entry/start.B1x2.js"});
  EXPECT_EQ(head.status, 200);
  // 23 is the byte length of "export const start = 1;"; HEAD reports it but sends no body.
  EXPECT_EQ(head.header("content-length"), "23");
  EXPECT_EQ(head.body, "");
}

}  // namespace
}  // namespace vanoku::testing
