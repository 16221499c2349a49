// The desktop update manifest: the newest signed release of the releases directory, and its archive.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Creates the parent directories first, so the first release file also creates the releases
// directory. Writes in binary mode, so the archive and signature bytes are served back exactly as
// given.
void write(const std::filesystem::path& p, const std::string& content) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

TEST(DesktopUpdates, OffersTheNewestSignedReleaseAndServesItsArchive) {
  TestService svc;
  const auto dir = svc.data_dir() / "releases";
  // Before any release file exists, the manifest answers 204 with an empty body rather than an
  // error.
  EXPECT_EQ(svc.get("/api/desktop-updates/latest.json").status, 204);

  write(dir / "vanoku-26.6.1.tar.gz", "old archive");
  write(dir / "vanoku-26.6.1.tar.gz.minisig", "old signature");
  write(dir / "vanoku-26.10.0.tar.gz", std::string(70000, 'z'));  // 10 > 6 as numbers, not as text
  write(dir / "vanoku-26.10.0.tar.gz.minisig", "untrusted comment: x\nSIG\ntrusted comment: y\nGLOBAL\n");
  write(dir / "vanoku-26.10.0.notes.md", "Faster registers");
  write(dir / "vanoku-26.11.0-rc.1.tar.gz", "unsigned pre-release");  // no signature: not offered
  // Ends in .partial rather than .tar.gz, so it is not offered even though 27.0.0 is the highest
  // version present.
  write(dir / "vanoku-27.0.0.tar.gz.partial", "half uploaded");

  auto manifest = svc.get("/api/desktop-updates/latest.json");
  ASSERT_EQ(manifest.status, 200) << manifest.body;
  auto m = manifest.json().as_object();
  EXPECT_EQ(m.at("version"), "26.10.0");
  EXPECT_EQ(m.at("notes"), "Faster registers");
  // Twenty characters is the length of a second-precision UTC timestamp in the form
  // YYYY-MM-DDTHH:MM:SSZ.
  EXPECT_EQ(m.at("pub_date").as_string().size(), 20u);
  const auto& entry = m.at("platforms").at("linux-x86_64");
  // The signature is the whole .minisig file, newlines included.
  EXPECT_EQ(entry.at("signature"), "untrusted comment: x\nSIG\ntrusted comment: y\nGLOBAL\n");
  const std::string url(entry.at("url").as_string());
  const std::string path = "/api/desktop-updates/files/vanoku-26.10.0.tar.gz";
  // Only the suffix is checked, so the service may return the URL as absolute.
  EXPECT_TRUE(url.ends_with(path)) << url;

  auto archive = svc.get(path);
  EXPECT_EQ(archive.status, 200);
  EXPECT_EQ(archive.body, std::string(70000, 'z'));

  // secret.txt sits one level above releases, which is where "..%2Fsecret.txt" would resolve if it
  // were decoded and joined to the releases path.
  write(svc.data_dir() / "secret.txt", "not a release");
  // Only archive names of offered releases are served. A signature, a notes file, an encoded
  // traversal and an unknown version all answer 404.
  for (const char* other : {"vanoku-26.10.0.tar.gz.minisig", "..%2Fsecret.txt", "vanoku-26.10.0.notes.md", "vanoku-9.9.9.tar.gz"})
    EXPECT_EQ(svc.get(std::string("/api/desktop-updates/files/") + other).status, 404) << other;
}

}  // namespace
}  // namespace vanoku::testing
