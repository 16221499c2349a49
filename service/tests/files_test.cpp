// Reading stored files over HTTP: access by membership, inline or attachment, byte ranges, keys.
#include <gtest/gtest.h>

#include "core/clock.hpp"
#include "files/storage.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

// Each test gets a fresh fixture and service: a member of org1 and prj1 holding a project-scoped
// document view override, an outsider with no membership, and one 1000-byte PDF stored under key
// and recorded in document_files.
class StoredFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App& app = svc.app();
    std::string now = core::now_text();
    member = add_user(app, "site.manager@example.com");
    outsider = add_user(app, "outsider@example.com");
    app.db->exec("INSERT INTO organisations (id, name, created_at) VALUES ($1, $2, $3)", {"org1", "Builder", now});
    app.db->exec("INSERT INTO projects (id, organisation_id, name, created_at) VALUES ($1, $2, $3, $4)",
                 {"prj1", "org1", "Tower", now});
    app.db->exec("INSERT INTO organisation_members (id, organisation_id, user_id, created_at) VALUES ($1, $2, $3, $4)",
                 {"om1", "org1", member, now});
    app.db->exec("INSERT INTO project_members (project_id, user_id, created_at) VALUES ($1, $2, $3)",
                 {"prj1", member, now});
    // The override row grants p_can_view_documents for prj1 only, which is what lets member read
    // the file below.
    app.db->exec("INSERT INTO user_permission_overrides (id, user_id, permission_id, scope, project_id, value, date_created)"
                 " VALUES ($1, $2, 'p_can_view_documents', 'project', 'prj1', 1, $3)",
                 {"ovr1", member, now});
    // The bytes repeat the alphabet, so each offset is predictable and each slice differs from its
    // neighbours; for example, byte 995 is 'a' + 995 % 26 = 'a' + 7 = 'h'.
    for (int i = 0; i < 1000; ++i) content += static_cast<char>('a' + i % 26);
    app.storage->put(key, content);
    // The name holds an en dash, a non-ASCII character, so the disposition header must carry an
    // ASCII fallback and an encoded form; content_length matches the 1000 bytes put above.
    app.db->exec(
        "INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
        " content_length, uploaded_by, date_created) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
        {"doc1", "org1", "prj1", "Plan – Level 2.pdf", key, "application/pdf", 1000, member, now});
    member_cookie = svc.sign_in(member);
    outsider_cookie = svc.sign_in(outsider);
  }

  TestService svc;
  std::string member, outsider, member_cookie, outsider_cookie, content;
  const std::string key = "documents/u1-Plan-Level-2.pdf";
  // The same key as above with its slash percent-encoded as %2F, so the whole key travels as one
  // path segment.
  const std::string url = "/api/files/storage/documents%2Fu1-Plan-Level-2.pdf";
};

TEST_F(StoredFilesTest, ServesTheFileOnlyToMembers) {
  // With no cookie the answer is 401; a signed-in user without access gets 404, so a refused file
  // cannot be told apart from a missing one.
  EXPECT_EQ(svc.get(url).status, 401);
  auto refused = svc.get(url, {outsider_cookie});
  EXPECT_EQ(refused.status, 404);  // as for a missing file: nothing is revealed
  EXPECT_EQ(refused.json().at("success"), false);

  auto res = svc.get(url, {member_cookie});
  ASSERT_EQ(res.status, 200);
  EXPECT_EQ(res.body, content);
  EXPECT_EQ(res.header("content-type"), "application/pdf");
  EXPECT_EQ(res.header("content-length"), "1000");
  EXPECT_EQ(res.header("accept-ranges"), "bytes");
  // The en dash is three UTF-8 bytes (E2 80 93), and each becomes one underscore in the plain
  // filename; filename* keeps the exact name percent-encoded as UTF-8.
  EXPECT_EQ(res.header("content-disposition"),
            "attachment; filename=\"Plan ___ Level 2.pdf\"; filename*=UTF-8''Plan%20%E2%80%93%20Level%202.pdf");
  // preview=true switches the disposition from attachment to inline.
  EXPECT_TRUE(svc.get(url + "?preview=true", {member_cookie}).header("content-disposition").starts_with("inline;"));
  // the unencoded key reaches the same file
  EXPECT_EQ(svc.get("/api/files/storage/" + key, {member_cookie}).body, content);
}

TEST_F(StoredFilesTest, AnswersSingleByteRanges) {
  struct Case {
    std::string range;
    long status;
    std::string content_range;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"bytes=0-9", 206, "bytes 0-9/1000", content.substr(0, 10)},
      {"bytes=990-", 206, "bytes 990-999/1000", content.substr(990)},
      {"bytes=-5", 206, "bytes 995-999/1000", content.substr(995)},
      {"bytes=998-5000", 206, "bytes 998-999/1000", content.substr(998)},
      {"bytes=1000-", 416, "bytes */1000", ""},
      {"bytes=-0", 416, "bytes */1000", ""},
      {"bytes=9-2", 200, "", content},        // not a valid range: the whole file
      {"bytes=0-1,5-6", 200, "", content},    // several ranges are not offered
      {"items=0-1", 200, "", content},
  };
  for (const auto& c : cases) {
    auto res = svc.get(url, {member_cookie, "Range: " + c.range});
    EXPECT_EQ(res.status, c.status) << c.range;
    EXPECT_EQ(res.header("content-range"), c.content_range) << c.range;
    // A 416 body is left unchecked; only its status and content-range matter.
    if (c.status != 416) {
      EXPECT_EQ(res.body, c.body) << c.range;
    }
  }
}

TEST_F(StoredFilesTest, RefusesKeysThatCouldLeaveTheStore) {
  // a file beside the store that a traversal would reach
  std::filesystem::create_directories(svc.data_dir() / "secret");
  // Plain and percent-encoded parent segments, an encoded backslash, an encoded NUL, a doubled
  // slash and an encoded leading slash must each be caught as a bad key (400 with the same
  // message), not looked up as a file.
  for (std::string path : {"/api/files/storage/../vanoku.db", "/api/files/storage/documents/../../vanoku.db",
                                  "/api/files/storage/%2E%2E%2Fvanoku.db", "/api/files/storage/documents%5C..%5Cx",
                                  "/api/files/storage/a%00b", "/api/files/storage//etc/passwd",
                                  "/api/files/storage/%2Fetc%2Fpasswd"}) {
    auto res = svc.get(path, {member_cookie});
    EXPECT_EQ(res.status, 400) << path;
    EXPECT_EQ(res.json().at("error"), "Invalid storage key.") << path;
  }
  // A well-formed key with no file behind it gives 404, not 400.
  EXPECT_EQ(svc.get("/api/files/storage/documents/unknown.pdf", {member_cookie}).status, 404);
}

TEST(StorageKeys, AcceptOnlyPlainRelativeKeys) {
  // "x..y/z" is accepted: dots are refused only when a segment is exactly "." or "..".
  for (std::string_view good : {"documents/abc-plan.pdf", "a", "whiteboards/w1/files/f1.png", "x..y/z"})
    EXPECT_TRUE(files::valid_storage_key(good)) << good;
  // The NUL case is built with an explicit length of 3, because a plain literal would end at the
  // NUL and leave just "a".
  for (std::string_view bad : std::initializer_list<std::string_view>{"", "/abs", "..", "a/../b", "a/./b", "a//b", "a/", "a\\b", std::string_view("a\0b", 3),
                               "line\nbreak"})
    EXPECT_FALSE(files::valid_storage_key(bad)) << bad;
  // Keys of 1025 characters are refused, so the accepted length is at most 1024.
  EXPECT_FALSE(files::valid_storage_key(std::string(1025, 'k')));
}

// A writer dropped without commit must leave nothing visible, a committed one shows its full size,
// and a removed object must leave no regular file anywhere under the directory, including
// temporary ones.
TEST(LocalStorage, CommitsWholeObjectsOnly) {
  TempDir dir;
  auto storage = files::make_local_storage(dir.path);
  {
    auto w = storage->writer("drafts/a.bin");
    w->write("partial");
  }  // dropped without commit
  // size answers nullopt for an absent object; the dropped writer's "partial" bytes never became
  // one.
  EXPECT_EQ(storage->size("drafts/a.bin"), std::nullopt);
  auto w = storage->writer("drafts/a.bin");
  w->write("complete");
  w->commit();
  // "complete" is 8 bytes, the size of the committed write alone.
  EXPECT_EQ(storage->size("drafts/a.bin"), 8u);
  EXPECT_THROW(storage->put("../escape", "x"), std::invalid_argument);
  EXPECT_TRUE(storage->remove("drafts/a.bin"));
  std::size_t files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::recursive_directory_iterator(dir.path))
    if (e.is_regular_file()) ++files;
  EXPECT_EQ(files, 0u);  // no temporary file left behind
}

}  // namespace
}  // namespace vanoku::testing
