// The document register through the real router on SQLite and PostgreSQL: registering builds one
// revision chain per number whose latest member is the register's row; a clashing revision label
// takes the next one, also when registrations race; the number check finds only registered
// documents; lists of documents refuse a document of another project as a whole; uploaders who may
// not register cannot put documents into the register; deleting a document removes its file.
#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "core/seed_demo.hpp"
#include "documents/register/demo.hpp"
#include "documents/register/records.hpp"
#include "files/storage.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <latch>
#include <set>
#include <sstream>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Each pair is a label and the label the counter must answer for it. Plain numbers count up in
// decimal and keep no leading zero ("09" gives "10"). Letters count like spreadsheet columns ("Z"
// gives "AA", "AZ" gives "BA"). A label ending in a digit after a letter, such as "P1" or "C01",
// gets an "A" appended. A number followed by one letter carries a Z into the number ("9Z" gives
// "10A"). "2AZ" has no next label, and the empty label starts at "A".
TEST(NextRevisionLabel, FollowsTheCountingRules) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"1", "2"},     {"09", "10"},   {"99", "100"}, {"A", "B"},   {"Z", "AA"},     {"AZ", "BA"},  {"AB", "AC"},
      {"ZZ", "AAA"},  {"1Z", "2A"},   {"9Z", "10A"}, {"1A", "1B"}, {"2AB", "2AC"},  {"P1", "P1A"}, {"C01", "C01A"},
      {"", "A"},      {"2AZ", std::nullopt},
  };
  // The label is streamed into the failure message so a failing case names its input.
  for (const auto& [label, next] : cases) EXPECT_EQ(documents::next_revision_label(label), next) << label;
}

// The register's rows that are the latest of their chains, as the page lists them.
json::array latest(const json::object& page) {
  // Keeps the rows of documents.allDocuments whose isOlderRevision is false, in page order. at()
  // throws if the page lacks either member, which fails the test.
  json::array out;
  for (const auto& r : page.at("documents").at("allDocuments").as_array())
    if (!r.at("isOlderRevision").as_bool()) out.push_back(r);
  return out;
}
// One chain's revisions, oldest first, as the page's revision history lists them.
json::array chain(const json::object& page, std::string_view number) {
  json::array out;
  // Filters by exact number and keeps the page's order, so the chain comes out oldest first only
  // as long as the page lists each chain that way.
  for (const auto& r : page.at("documents").at("allDocuments").as_array())
    if (r.at("documentNumber").as_string() == number) out.push_back(r);
  return out;
}

// Each test runs against a fresh router and database. The fixture's owner holds one organisation
// with two projects, so that a document of the second project can be put beside one of the first.
class DocumentRegister : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // When the base SetUp has skipped the test, no users or projects are made and the body does
    // not run.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com", &owner_id_);
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    other_project_ = project(owner_, org_, "Bridge");
    // The project's documents pages (register, temp, upload) all hang off this path.
    base_ = "/api/project/" + org_ + "/" + project_ + "/documents";
  }

  // A stored file of a project, as an upload leaves it.
  std::string stored(const std::string& name, const std::string& project_id = "") {
    // The id is also the file's row id, which the register calls take as documentId.
    const auto id = core::new_id();
    // Prefixing the id keeps two files with the same name from sharing a storage key.
    const auto key = "documents/" + id + "-" + name;
    app_->storage->put(key, "%PDF-1.4 " + name);
    // The row is written straight to the table, bypassing the upload route. content_length is 9 +
    // name.size() because the stored bytes are "%PDF-1.4 " (9 characters) followed by the name. An
    // empty project_id puts the file in the fixture's first project.
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                   " content_length, uploaded_by, date_created) VALUES ($1, $2, $3, $4, $5, 'application/pdf', $6, $7, $8)",
                   {id, org_, project_id.empty() ? project_ : project_id, name, key, std::int64_t(9 + name.size()),
                    owner_id_, core::now_text()});
    return id;
  }

  Reply create(const std::string& document_id, const std::string& number, const std::string& revision, bool registered,
               const std::string& cookie = "") {
    // The owner's cookie is used unless one is passed. registered decides whether the document
    // goes into the register or stays temporary.
    return post("/api/documents/register/create", cookie.empty() ? owner_ : cookie,
                {{"documentId", document_id}, {"documentNumber", number}, {"title", "Sheet " + number},
                 {"revision", revision}, {"discipline", "General"}, {"organisationId", org_}, {"registered", registered}});
  }

  std::string registered(const std::string& name, const std::string& number, const std::string& revision) {
    auto id = stored(name);
    auto r = create(id, number, revision, true);
    // A non-fatal check, so the id is still returned and later assertions report the real failure.
    EXPECT_EQ(r.status, 200) << r.raw;
    return id;
  }

  json::object register_page() {
    auto r = get(base_ + "/register", owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body;
  }

  // Collects one string member from every row. as_string throws if a row holds anything else
  // there.
  static std::vector<std::string> column(const json::value& rows, const char* member) {
    std::vector<std::string> out;
    for (const auto& r : rows.as_array()) out.emplace_back(r.at(member).as_string());
    return out;
  }

  // owner_ is the cookie that user() answers and every call sends, while owner_id_ is the user's
  // id, filled through the out pointer.
  std::string owner_, owner_id_, org_, project_, other_project_, base_;
};

// Every TEST_P below runs twice, once per value. database_name gives the two instances their
// names.
INSTANTIATE_TEST_SUITE_P(Databases, DocumentRegister, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(DocumentRegister, ChainsListTheirLatestMemberAndKeepEveryRevision) {
  auto a1 = registered("A-101 r1.pdf", "A-101", "1");
  auto s1 = registered("S-200.pdf", "S-200", "A");
  auto temp = stored("draft.pdf");
  // A temporary document of its own number, which must stay out of the register's rows.
  ASSERT_EQ(create(temp, "DOC-x", "1", false).status, 200);
  auto a2 = registered("A-101 r2.pdf", "A-101", "2");

  auto page = register_page();
  const auto& docs = page.at("documents");
  // Every revision is listed once, marked whether it is its chain's latest.
  EXPECT_EQ(docs.as_object().size(), 1u) << docs;
  // Rows come grouped by number and oldest first within a chain: a1 and a2 of A-101, then s1 of
  // S-200. The temporary document is absent.
  EXPECT_EQ(column(docs.at("allDocuments"), "id"), (std::vector<std::string>{a1, a2, s1}));
  for (const auto& row : docs.at("allDocuments").as_array())
    EXPECT_EQ(row.at("isOlderRevision").as_bool(), row.at("id").as_string() == a1) << row;
  EXPECT_EQ(column(latest(page), "id"), (std::vector<std::string>{a2, s1}));
  EXPECT_EQ(column(chain(page, "A-101"), "revision"), (std::vector<std::string>{"1", "2"}));

  // The temporary document is listed apart, and registering it puts it into the register.
  auto temp_page = get(base_ + "/temp", owner_);
  EXPECT_EQ(column(temp_page.body.at("data"), "id"), std::vector<std::string>{temp});
  // register-status takes a list of ids and moves each into the register.
  ASSERT_EQ(post("/api/documents/register-status", owner_, {{"documentIds", json::array{temp.c_str()}}}).status, 200);
  EXPECT_EQ(get(base_ + "/temp", owner_).body.at("data").as_array().size(), 0u);
  // The three chains are A-101, S-200 and the newly registered DOC-x.
  EXPECT_EQ(latest(register_page()).size(), 3u);

  // Renumbering the old revision moves it to the top of the other chain.
  auto moved = post("/api/documents/register", owner_,
                    {{"id", a1}, {"documentNumber", "S-200"}, {"title", "Moved"}, {"revision", "B"}, {"notes", ""}});
  ASSERT_EQ(moved.status, 200) << moved.raw;
  page = register_page();
  EXPECT_EQ(column(chain(page, "S-200"), "id"), (std::vector<std::string>{s1, a1}));
  EXPECT_EQ(column(chain(page, "A-101"), "id"), std::vector<std::string>{a2});
  // s1 is now older, so the latest rows are a2, the former temporary document and a1, in number
  // order A-101, DOC-x, S-200.
  EXPECT_EQ(column(latest(page), "id"), (std::vector<std::string>{a2, temp, a1}));
}

TEST_P(DocumentRegister, AClashingRevisionTakesTheNextLabel) {
  registered("one.pdf", "C-1", "P1");
  // The second "P1" of C-1 is stored under next_revision_label("P1"), which is "P1A".
  auto again = registered("two.pdf", "C-1", "P1");
  auto details = get("/api/documents/" + again, owner_);
  ASSERT_EQ(details.status, 200) << details.raw;
  EXPECT_EQ(details.body.at("data").at("revision"), "P1A");

  // Editing a registered revision onto a label its chain holds is refused and changes nothing.
  auto edit = post("/api/documents/register", owner_, {{"id", again}, {"documentNumber", "C-1"}, {"revision", "P1"}});
  EXPECT_EQ(edit.status, 400) << edit.raw;
  EXPECT_TRUE(edit.body.at("form").at("errors").as_object().contains("revision"));
  EXPECT_EQ(get("/api/documents/" + again, owner_).body.at("data").at("revision"), "P1A");
}

TEST_P(DocumentRegister, ConcurrentRegistrationsOfOneNumberMakeOneChainOfDistinctRevisions) {
  // Six registrations of one number and one label race.
  constexpr int kThreads = 6;
  std::vector<std::string> ids;
  for (int i = 0; i < kThreads; ++i) ids.push_back(stored("race-" + std::to_string(i) + ".pdf"));
  // Every thread waits at the latch until all six arrive, so the create calls start together.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  std::vector<int> statuses(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      statuses[i] = create(ids[i], "R-1", "1", true).status;
    });
  for (auto& t : threads) t.join();
  for (int s : statuses) EXPECT_EQ(s, 200);
  auto page = register_page();
  auto revisions = column(chain(page, "R-1"), "revision");
  EXPECT_EQ(revisions.size(), std::size_t(kThreads));
  // The set is as large as the list only when no two revisions share a label.
  EXPECT_EQ(std::set<std::string>(revisions.begin(), revisions.end()).size(), std::size_t(kThreads));
  // All six belong to R-1, so exactly one row is the latest.
  EXPECT_EQ(latest(page).size(), 1u);
}

TEST_P(DocumentRegister, TheNumberCheckFindsTheLatestRegisteredDocument) {
  registered("a1.pdf", "A-1", "1");
  // Inside this test, latest names this id and hides the latest() helper above.
  auto latest = registered("a2.pdf", "A-1", "2");
  ASSERT_EQ(create(stored("t.pdf"), "T-9", "1", false).status, 200);
  auto r = post("/api/documents/find-by-number", owner_,
                {{"projectId", project_}, {"documentNumbers", json::array{"A-1", "T-9", "NEW-1"}}});
  ASSERT_EQ(r.status, 200) << r.raw;
  const auto& results = r.body.at("results");
  // The match is the newest revision's id, not that of A-1's first revision.
  EXPECT_EQ(results.at("A-1").at("id"), latest.c_str());
  EXPECT_EQ(results.at("A-1").at("revision"), "2");
  EXPECT_EQ(results.at("A-1").at("authorOrganisationName"), "Builder");
  // Both keys are present, because at() would throw otherwise, but hold null: a temporary document
  // counts as not found.
  EXPECT_TRUE(results.at("T-9").is_null());
  EXPECT_TRUE(results.at("NEW-1").is_null());
}

TEST_P(DocumentRegister, ListsRefuseADocumentOfAnotherProjectAsAWhole) {
  auto mine = registered("mine.pdf", "M-1", "1");
  // The file belongs to the second project; create registers it there.
  auto theirs = stored("theirs.pdf", other_project_);
  ASSERT_EQ(create(theirs, "O-1", "1", true).status, 200);
  // Each list mixes a document of this project with one of the other. Each route must answer 404
  // and change neither.
  for (const char* path : {"/api/documents/mark-obsolete", "/api/documents/temp-status", "/api/documents/register-status",
                           "/api/documents/bulk-update"}) {
    auto r = post(path, owner_, {{"documentIds", json::array{mine.c_str(), theirs.c_str()}}});
    EXPECT_EQ(r.status, 404) << path << " " << r.raw;
  }
  // The register page of the first project lists only mine, so row 0 is mine.
  auto row = latest(register_page()).at(0);
  // obsolete and registered come as integers. temp-status left mine registered and mark-obsolete
  // left it current, so the refused lists changed nothing.
  EXPECT_EQ(row.at("obsolete").as_int64(), 0);
  EXPECT_EQ(row.at("registered").as_int64(), 1);

  auto obsolete = post("/api/documents/mark-obsolete", owner_, {{"documentIds", json::array{mine.c_str()}}});
  ASSERT_EQ(obsolete.status, 200) << obsolete.raw;
  EXPECT_EQ(obsolete.body.at("message"), "Marked 1 document as obsolete");
  EXPECT_EQ(latest(register_page()).at(0).at("obsolete").as_int64(), 1);
}

TEST_P(DocumentRegister, BulkEditSetsTheGivenFieldsAndKeepsTheRest) {
  // The project gets default statuses and disciplines, so the upload page has a status id to
  // offer.
  for (const char* kind : {"document-statuses", "document-disciplines"})
    ASSERT_EQ(post("/api/projects/" + project_ + "/documents/templates/" + kind + "/defaults", owner_, {}).status, 200);
  auto a = registered("a.pdf", "B-1", "A"), b = registered("b.pdf", "B-2", "3");
  auto statuses = get(base_ + "/upload", owner_).body.at("documentStatuses").as_array();
  // The first status the upload page offers is taken, whatever its name.
  auto approved = std::string(statuses.at(0).at("id").as_string());
  auto r = post("/api/documents/bulk-update", owner_,
                {{"documentIds", json::array{a.c_str(), b.c_str()}}, {"statusId", approved}, {"title", ""}, {"notes", "Checked"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto rows = latest(register_page());
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& row : rows) {
    EXPECT_EQ(row.at("statusId"), approved.c_str());
    EXPECT_EQ(row.at("notes"), "Checked");
    EXPECT_EQ(std::string(row.at("documentName").as_string()), "Sheet " + std::string(row.at("documentNumber").as_string()));
  }
  // Bulk edit left the revisions alone. The order is B-1 then B-2.
  EXPECT_EQ(column(json::value(rows), "revision"), (std::vector<std::string>{"A", "3"}));
  // A revision its chain holds already is refused for the whole list.
  registered("b2.pdf", "B-2", "4");
  auto clash = post("/api/documents/bulk-update", owner_, {{"documentIds", json::array{a.c_str(), b.c_str()}}, {"revision", "4"}});
  EXPECT_EQ(clash.status, 400) << clash.raw;
  EXPECT_EQ(get("/api/documents/" + a, owner_).body.at("data").at("revision"), "A");
}

TEST_P(DocumentRegister, PermissionsDecideWhoUploadsRegistersAndDeletes) {
  std::string reader_id;
  // A project member with no document permissions. reader_id receives the user's id for the
  // override rows below.
  auto reader = project_person("reader@example.com", org_, project_, &reader_id);
  auto doc = registered("plan.pdf", "P-1", "1");
  // Without the documents codes a member sees nothing and changes nothing.
  EXPECT_EQ(get(base_ + "/register", reader).status, 403);
  EXPECT_EQ(create(stored("x.pdf"), "X-1", "1", false, reader).status, 403);
  EXPECT_EQ(del("/api/documents/" + doc, reader).status, 403);

  // An uploader may keep temporary documents but not register them.
  for (const char* code : {"p_can_view_documents", "p_can_upload_documents"})
    app_->db->exec("INSERT INTO user_permission_overrides (id, user_id, permission_id, scope, project_id, value, date_created)"
                   " VALUES ($1, $2, $3, 'project', $4, 1, $5)",
                   {core::new_id(), reader_id, code, project_, core::now_text()});
  // The file is stored by the owner. The reader only files it.
  auto upload = stored("y.pdf");
  EXPECT_EQ(create(upload, "Y-1", "1", true, reader).status, 403);
  ASSERT_EQ(create(upload, "Y-1", "1", false, reader).status, 200);
  // Registering afterwards through the list route is refused too.
  EXPECT_EQ(post("/api/documents/register-status", reader, {{"documentIds", json::array{upload.c_str()}}}).status, 403);
  // Only doc is in the register. Y-1 stayed temporary.
  EXPECT_EQ(latest(register_page()).size(), 1u);

  // A stranger is told nothing of the document.
  auto stranger = user("stranger@example.com");
  // 404 rather than 403, so an outsider cannot tell whether the id exists.
  EXPECT_EQ(get("/api/documents/" + doc, stranger).status, 404);

  // Deleting removes the entry with its file record and object.
  auto key = app_->db->query_one("SELECT storage_key FROM document_files WHERE id = $1", {doc})->text("storage_key");
  ASSERT_EQ(del("/api/documents/" + doc, owner_).status, 200);
  EXPECT_EQ(get("/api/documents/" + doc, owner_).status, 404);
  EXPECT_FALSE(app_->db->query_one("SELECT id FROM document_files WHERE id = $1", {doc}));
  // size() answers nothing once the object is gone from storage.
  EXPECT_FALSE(app_->storage->size(key));
}

TEST_P(DocumentRegister, BadFieldsAreNamedAndNothingIsKept) {
  auto doc = stored("bad.pdf");
  // No documentNumber: the error names it.
  auto missing = post("/api/documents/register/create", owner_, {{"documentId", doc}, {"revision", "1"}});
  ASSERT_EQ(missing.status, 400) << missing.raw;
  EXPECT_TRUE(missing.body.at("form").at("errors").as_object().contains("documentNumber"));
  // A statusId that matches no catalogue entry is refused and named.
  auto foreign_status = post("/api/documents/register/create", owner_,
                             {{"documentId", doc}, {"documentNumber", "B-1"}, {"revision", "1"}, {"statusId", "nope"}});
  ASSERT_EQ(foreign_status.status, 400) << foreign_status.raw;
  EXPECT_TRUE(foreign_status.body.at("form").at("errors").as_object().contains("statusId"));
  // An invalid revisionDate string is refused.
  auto bad_date = post("/api/documents/register/create", owner_,
                       {{"documentId", doc}, {"documentNumber", "B-1"}, {"revision", "1"}, {"revisionDate", "31/02/2026"}});
  EXPECT_EQ(bad_date.status, 400) << bad_date.raw;
  // None of the three refused calls left a temporary document behind.
  EXPECT_EQ(get(base_ + "/temp", owner_).body.at("data").as_array().size(), 0u);

  // With the project's defaults the catalogue entries are offered and taken by id.
  for (const char* kind : {"document-types", "document-statuses", "document-disciplines"})
    ASSERT_EQ(post("/api/projects/" + project_ + "/documents/templates/" + kind + "/defaults", owner_, {}).status, 200);
  auto upload = get(base_ + "/upload", owner_);
  // hasDocumentSettings is true once the project has catalogue entries.
  ASSERT_TRUE(upload.body.at("hasDocumentSettings").as_bool());
  auto status = upload.body.at("documentStatuses").as_array().at(0);
  // No registered flag is sent, and the row then appears among the temporary documents.
  auto ok = post("/api/documents/register/create", owner_,
                 {{"documentId", doc}, {"documentNumber", "B-1"}, {"revision", "1"}, {"statusId", status.at("id")},
                  {"discipline", "structural"}});
  ASSERT_EQ(ok.status, 200) << ok.raw;
  auto row = get(base_ + "/temp", owner_).body.at("data").as_array().at(0);
  EXPECT_EQ(row.at("status"), status.at("name"));
  // The discipline was sent lower-case and comes back as "Structural".
  EXPECT_EQ(row.at("discipline"), "Structural");
  // The row carries the chosen status's name and its style.
  EXPECT_EQ(row.at("statusStyle"), status.at("documentStatusStyle"));
}

}  // namespace

namespace {

TEST(DocumentRegisterDemo, FillsTheDrawingRegisterOnceWithChainsAndStoredSheets) {
  // A service of its own, outside the fixture, so this test runs once and not per database.
  vanoku::testing::TestService svc;
  std::ostringstream out;
  // Declared outside the loop so the account of the second run is the one signed in below.
  core::DemoAccount demo;
  int first = 0;
  // Seeding twice must be idempotent: the second run stores no documents.
  for (int run = 0; run < 2; ++run) {
    demo = core::seed_demo(*svc.app().db, out);
    int stored = documents::seed_demo_documents(svc.app(), demo.user_id, demo.organisation_id, demo.project_id);
    if (run == 0) first = stored;
    else EXPECT_EQ(stored, 0);
  }
  EXPECT_GT(first, 40);
  auto cookie = svc.sign_in(demo.user_id);
  auto page = svc.call({.path = "/api/project/" + demo.organisation_id + "/" + demo.project_id + "/documents/register",
                        .headers = {cookie}});
  ASSERT_EQ(page.status, 200) << page.body;
  auto body = page.json().as_object();
  const auto newest = latest(body);
  EXPECT_EQ(body.at("documents").at("allDocuments").as_array().size(), std::size_t(first));
  // More than twenty chains, each spread across several disciplines with a status set on its
  // latest row.
  EXPECT_GT(newest.size(), 20u);
  std::set<std::string> disciplines;
  for (const auto& row : newest) {
    disciplines.insert(std::string(row.at("discipline").as_string()));
    EXPECT_FALSE(row.at("status").is_null()) << row;
  }
  EXPECT_GE(disciplines.size(), 5u);
  auto a101 = chain(body, "A-101");
  ASSERT_EQ(a101.size(), 3u);
  // A-101 has three revisions, the newest labelled "C".
  EXPECT_EQ(a101[2].at("revision"), "C");
  // Each sheet is a stored PDF whose title block carries its number.
  auto sheet = std::string(newest[0].at("storageKey").as_string());
  auto file = svc.call({.path = "/api/files/storage/" + sheet, .headers = {cookie}});
  ASSERT_EQ(file.status, 200);
  EXPECT_TRUE(file.body.starts_with("%PDF-1.4"));
  EXPECT_NE(file.body.find("DRAWING NO"), std::string::npos);
  EXPECT_NE(file.body.find(std::string(newest[0].at("documentNumber").as_string())), std::string::npos);
}

}  // namespace
