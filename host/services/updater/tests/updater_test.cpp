/*
 * Tests the updater: version comparison, manifest parsing, endpoint placeholders, signature
 * checks, and the service's check and install commands against the loopback HTTP server. Host
 * stands in for the main loop: the service posts work onto a queue, and call drains it on the test
 * thread until the reply arrives or 30 seconds pass. Published prepares an installed program plus
 * the next release's archive and manifest. It also lets each test confirm that nothing is left
 * beside the install directory.
 */
#include "fake_shell.hpp"
#include "services/updater/install.hpp"
#include "services/updater/manifest.hpp"
#include "services/updater/minisign.hpp"
#include "services/updater/updater.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>

namespace {
using namespace vanoku;
using namespace vanoku::updater;
using namespace vanoku::updater::testing;
namespace json = boost::json;

// The running version for every test below; offered versions are compared against it.
const std::string running = "26.6.0";

// Covers the rules newer_release keeps. A leading v is accepted, and build metadata after + is
// accepted. A prerelease of a newer patch counts as newer, while a prerelease of the running
// version counts as older. Each bad text throws instead of returning nothing, including an empty
// string, a two-part version, a leading zero and a dangling -.
TEST(UpdateManifest, OffersOnlyNewerVersions) {
  struct {
    const char* offered;
    bool expected;
  } cases[] = {{"26.6.0", false}, {"26.6.1", true}, {"v26.7.0", true}, {"26.5.9", false},
               {"26.6.1-beta.1", true}, {"26.6.0-rc.1", false}, {"27.0.0+build.7", true}};
  for (const auto& c : cases) {
    Release r{c.offered, "", "", "https://example.test/a.tar.gz", "sig"};
    EXPECT_EQ(newer_release(r, running).has_value(), c.expected) << c.offered;
  }
  for (const char* bad : {"", "26.6", "latest", "v", "26.06.1", "26.6.1-"})
    EXPECT_THROW(newer_release({bad, "", "", "u", "s"}, running), ManifestError) << bad;
}

// Each case yields either the chosen archive address or the exact refusal text. The last case
// shows that a platform entry without a signature is skipped in favour of the next key rather than
// failing.
TEST(UpdateManifest, ReadsBothFormsAndTheFallbackKeys) {
  const std::string fallback =
      "None of the fallback platforms `[\"linux-x86_64-tar\", \"linux-x86_64\"]` were found in the response "
      "`platforms` object";
  struct {
    const char* body;
    const char* url;    // the chosen archive, or nullptr
    std::string error;  // the refusal, when no archive
  } cases[] = {
      {R"({"version":"26.6.1","url":"https://u/top","signature":"S"})", "https://u/top", ""},
      {R"({"version":"26.6.1","url":"https://u/top"})", nullptr, "the `signature` field was not set on the updater response"},
      {R"({"version":"26.6.1","notes":"n"})", nullptr, "the `url` field was not set on the updater response"},
      {R"({"version":"26.6.1","platforms":{"darwin-aarch64":{"url":"https://u/mac","signature":"S"}}})", nullptr, fallback},
      {R"({"version":"26.6.1","platforms":{"linux-x86_64":{"url":"https://u/plain","signature":"S"}}})", "https://u/plain", ""},
      {R"({"version":"26.6.1","platforms":{"linux-x86_64-tar":{"url":"https://u/kind","signature":"S"},
          "linux-x86_64":{"url":"https://u/plain","signature":"S"}}})", "https://u/kind", ""},
      {R"({"version":"26.6.1","platforms":{"linux-x86_64-tar":{"url":"https://u/kind"},
          "linux-x86_64":{"url":"https://u/plain","signature":"S"}}})", "https://u/plain", ""},
  };
  // Checked first because the fallback message above spells out these exact keys.
  ASSERT_EQ(platform_keys(), (std::vector<std::string>{"linux-x86_64-tar", "linux-x86_64"}));
  for (const auto& c : cases) {
    if (c.url) {
      EXPECT_EQ(read_manifest(c.body, platform_keys()).url, c.url) << c.body;
      continue;
    }
    try {
      read_manifest(c.body, platform_keys());
      ADD_FAILURE() << "accepted " << c.body;
    } catch (const ManifestError& e) {
      EXPECT_EQ(e.what(), c.error) << c.body;
    }
  }
}

// All four placeholders are filled, and the rest of the address, including its query, is kept.
TEST(UpdateManifest, FillsTheEndpointPlaceholders) {
  EXPECT_EQ(endpoint_address("https://h/u/{{target}}/{{arch}}/{{current_version}}?k={{bundle_type}}", "26.6.0"),
            "https://h/u/linux/x86_64/26.6.0?k=tar");
}

// The 200000-byte file is larger than one 64 KiB chunk, so the hashed path reads several chunks.
// Both the hashed and the legacy signatures must pass. Four refusals follow: another key, an
// edited comment of the same length, a one-byte change to the file, and text that is no signature
// at all.
TEST(UpdateSignature, AcceptsOnlyTheTrustedKeyOverTheSignedBytes) {
  TempDir dir;
  const auto file = dir.path / "release.tar.gz";
  write_file(file, std::string(200000, 'x') + "release");
  const auto dev = development_key();
  const auto key = PublicKey::parse(dev.public_key_line());
  EXPECT_NO_THROW(verify_file(file, sign(file, dev), key));
  EXPECT_NO_THROW(verify_file(file, sign(file, dev, /*legacy=*/true), key));
  // The whole public-key file, as the build setting may give it, names the same key.
  EXPECT_EQ(PublicKey::parse(read_file(dev.public_file)).key, key.key);

  const std::string good = sign(file, dev);
  EXPECT_THROW(verify_file(file, sign(file, new_key(dir.path)), key), SignatureError);
  std::string forged_comment = good;
  // Six characters are replaced by six, so only the comment's content changes. The file check
  // still passes, leaving the global signature to catch the edit.
  forged_comment.replace(forged_comment.find("vanoku test release"), 6, "evil!!");
  EXPECT_THROW(verify_file(file, forged_comment, key), SignatureError);
  write_file(file, std::string(200000, 'x') + "releasf");
  EXPECT_THROW(verify_file(file, good, key), SignatureError);
  EXPECT_THROW(verify_file(file, "not a signature", key), SignatureError);
}

// The service with a fake window; replies and events arrive through a queue drained here,
// as the main loop would.
struct Host {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> queue;
  fakes::FakeShell shell;
  fakes::FakeWindow& window = shell.add("main");
  services::Commands commands;

  // The service may post from any thread; the posted work only runs when call drains the queue, so
  // every reply runs on the test thread.
  explicit Host(Settings settings) {
    make_updater_service(std::move(settings), [this](std::function<void()> f) {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(f));
      changed.notify_all();
    })->register_commands(commands);
  }

  // Runs a command, then keeps draining posted work until the reply callback fills out. wait_until
  // returns false only at the deadline with the queue still empty, which ends the loop with the
  // timeout failure.
  services::Outcome call(const std::string& cmd) {
    std::optional<services::Outcome> out;
    json::object args;
    commands.run({cmd, shell, window, args}, [&](services::Outcome o) { out = std::move(o); });
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!out) {
      std::function<void()> next;
      {
        std::unique_lock lock(mutex);
        if (!changed.wait_until(lock, deadline, [&] { return !queue.empty(); })) break;
        next = std::move(queue.front());
        queue.pop_front();
      }
      next();
    }
    return out.value_or(services::Outcome::failure("no reply in time"));
  }

  // Every event must be an updater-progress event. Returns each payload's event field in arrival
  // order.
  std::vector<std::string> event_kinds() const {
    std::vector<std::string> kinds;
    for (const auto& [name, payload] : window.events) {
      EXPECT_EQ(name, "updater-progress");
      kinds.push_back(std::string(json::parse(payload).at("event").as_string()));
    }
    return kinds;
  }
};

// apps/vanoku holds the old program and a file that only it has; next/ holds the new program and a
// new file, and the archive is made from next/.
struct Published {
  TempDir dir;
  fs::path install = dir.path / "apps" / "vanoku";
  fs::path archive = dir.path / "vanoku-26.6.1.tar.gz";
  HttpServer server;

  Published() {
    write_file(install / "vanoku", "#!/bin/sh\necho 26.6.0\n", true);
    write_file(install / "share" / "old.txt", "old");
    write_file(dir.path / "next" / "vanoku", "#!/bin/sh\necho 26.6.1\n", true);
    write_file(dir.path / "next" / "share" / "notes.txt", "new");
    make_archive(dir.path / "next", archive);
  }
  // The manifest uses the plain linux-x86_64 key and a version with a leading v. announce_length
  // controls whether the archive reply sends Content-Length.
  void publish(const std::string& archive_bytes, const std::string& signature, bool announce_length = true) {
    server.serve("/releases/vanoku-26.6.1.tar.gz", {200, archive_bytes, announce_length});
    json::object manifest{{"version", "v26.6.1"},
                          {"notes", "Faster registers"},
                          {"pub_date", "2026-06-20T10:00:00Z"},
                          {"platforms", json::object{{"linux-x86_64", json::object{{"url", server.url("/releases/vanoku-26.6.1.tar.gz")},
                                                                                   {"signature", signature}}}}}};
    server.serve("/latest.json", {200, json::serialize(manifest), true});
  }
  // Points the service at this server's manifest and the development key, with the install
  // directory as the target.
  Settings settings() const {
    return {server.url("/latest.json"), development_key().public_key_line(), running, install, "vanoku"};
  }
  // What is in the apps directory: the install directory and nothing left beside it.
  std::vector<std::string> beside() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(install.parent_path())) names.push_back(e.path().filename().string());
    return names;
  }
};

// Runs twice, with and without Content-Length. After installing, the new files are in place and
// the old-only file is gone, because the directory was swapped rather than merged. No staging or
// old directory may remain beside it. The Progress chunk lengths must add up to the archive size,
// and the started length is that size, or null when the reply did not announce it.
TEST(Updater, ChecksDownloadsVerifiesAndSwapsTheInstallDirectory) {
  for (bool announce_length : {true, false}) {
    Published r;
    r.publish(read_file(r.archive), sign(r.archive, development_key()), announce_length);
    Host host(r.settings());

    auto found = host.call("updater.check");
    ASSERT_TRUE(found.ok) << found.error;
    EXPECT_EQ(found.value.at("version"), "v26.6.1");
    EXPECT_EQ(found.value.at("body"), "Faster registers");
    EXPECT_EQ(found.value.at("currentVersion"), "26.6.0");

    auto installed = host.call("updater.download_and_install");
    ASSERT_TRUE(installed.ok) << installed.error;
    EXPECT_EQ(read_file(r.install / "vanoku"), "#!/bin/sh\necho 26.6.1\n");
    EXPECT_EQ(read_file(r.install / "share" / "notes.txt"), "new");
    EXPECT_FALSE(fs::exists(r.install / "share" / "old.txt"));
    EXPECT_EQ(r.beside(), std::vector<std::string>{"vanoku"});

    auto kinds = host.event_kinds();
    ASSERT_GE(kinds.size(), 3u);
    EXPECT_EQ(kinds.front(), "Started");
    EXPECT_EQ(kinds.back(), "Finished");
    auto started = json::parse(host.window.events.front().second).at("data").at("contentLength");
    uint64_t received = 0;
    for (const auto& [name, payload] : host.window.events)
      if (auto p = json::parse(payload); p.at("event") == "Progress") received += p.at("data").at("chunkLength").to_number<uint64_t>();
    EXPECT_EQ(received, fs::file_size(r.archive));
    if (announce_length)
      EXPECT_EQ(started.to_number<uint64_t>(), fs::file_size(r.archive));
    else
      EXPECT_TRUE(started.is_null());
  }
}

// Each case must fail with its message and leave the old program, its old file and the apps
// directory exactly as before. The cases exercise each check in turn: the key id, the signature
// over the bytes, the archive's integrity, and the program's presence.
TEST(Updater, RefusesWhatIsNotTheSignedProgramAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(Published&)> publish;
    const char* error;
  };
  const Case cases[] = {
      {"another key", [](Published& r) { r.publish(read_file(r.archive), sign(r.archive, new_key(r.dir.path))); },
       "signed with a different key"},
      {"truncated download", [](Published& r) {
         // Serves half the archive with the full archive's signature, so the bytes fail while the
         // key still matches.
         auto bytes = read_file(r.archive);
         r.publish(bytes.substr(0, bytes.size() / 2), sign(r.archive, development_key()));
       }, "does not match"},
      {"truncated archive, signed", [](Published& r) {
         // Here the truncated archive itself is signed, so the signature passes and the damage is
         // found while unpacking.
         auto bytes = read_file(r.archive);
         write_file(r.archive, bytes.substr(0, bytes.size() - 40));
         r.publish(read_file(r.archive), sign(r.archive, development_key()));
       }, "damaged"},
      {"archive without the program", [](Published& r) {
         // The archive is valid and signed but lacks the program, so unpacking succeeds and the
         // program check refuses it; the staging directory must then be removed.
         fs::remove(r.dir.path / "next" / "vanoku");
         make_archive(r.dir.path / "next", r.archive);
         r.publish(read_file(r.archive), sign(r.archive, development_key()));
       }, "does not contain the program"},
  };
  for (const auto& c : cases) {
    Published r;
    c.publish(r);
    Host host(r.settings());
    ASSERT_TRUE(host.call("updater.check").ok) << c.name;
    auto out = host.call("updater.download_and_install");
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_NE(out.error.find(c.error), std::string::npos) << c.name << ": " << out.error;
    EXPECT_EQ(read_file(r.install / "vanoku"), "#!/bin/sh\necho 26.6.0\n") << c.name;
    EXPECT_EQ(read_file(r.install / "share" / "old.txt"), "old") << c.name;
    EXPECT_EQ(r.beside(), std::vector<std::string>{"vanoku"}) << c.name;
  }
}

// Covers the check command alone: an equal version and a 204 both succeed with a null value, while
// a non-JSON body and a 503 fail with their messages.
TEST(Updater, ReportsNothingNewAndEndpointFailures) {
  HttpServer server;
  server.serve("/same.json", {200, R"({"version":"26.6.0","url":"https://u/a.tar.gz","signature":"S"})", true});
  server.serve("/broken.json", {200, "<html>", true});
  server.serve("/down.json", {503, "unavailable", true});
  server.serve("/none.json", {204, "", true});
  // The endpoint is set per case. The install directory is left empty because no case reaches
  // installing.
  Settings s{"", development_key().public_key_line(), running, {}, "vanoku"};
  struct {
    const char* path;
    bool ok;
    const char* error;
  } cases[] = {{"/same.json", true, ""}, {"/none.json", true, ""}, {"/broken.json", false, "not a JSON object"}, {"/down.json", false, "status 503"}};
  for (const auto& c : cases) {
    s.endpoint = server.url(c.path);
    // A fresh Host for each case, so no found update carries over from one case to the next.
    Host host(s);
    auto out = host.call("updater.check");
    EXPECT_EQ(out.ok, c.ok) << c.path;
    if (c.ok) EXPECT_TRUE(out.value.is_null()) << c.path;
    else EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
    // Without a found update there is nothing to install.
    EXPECT_FALSE(host.call("updater.download_and_install").ok);
  }
}

}  // namespace
