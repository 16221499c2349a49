// Document settings through the real router on SQLite and PostgreSQL: an organisation's types,
// statuses and disciplines reach its projects until a project switches one off; a project's own
// entries stay in it; switching the organisation's templates on brings them back; only those who
// manage tools change anything (strangers learn nothing); an entry in use is kept. And personal
// documents: seen, downloaded and deleted by their owner only.
#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "files/storage.hpp"
#include "kit/in_process.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <set>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Each test starts with an owner, one organisation and two projects, tower_ and bridge_, so that
// one project's switches can be checked against the other.
class DocumentSettings : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // When the base SetUp has skipped the test, nothing is created and the body does not run.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com", &owner_id_);
    org_ = organisation(owner_, "Builder");
    tower_ = project(owner_, org_, "Tower");
    bridge_ = project(owner_, org_, "Bridge");
  }

  // Creates an entry (of the organisation, or of a project when one is named) and answers its id.
  std::string entry(const std::string& kind, const std::string& name, const std::string& project_id = "",
                    json::object extra = {}) {
    // extra is a copy, so the caller's object is untouched. name and organisationId overwrite any
    // keys of the same name in it.
    extra["name"] = name;
    extra["organisationId"] = org_;
    // Naming a project makes the entry that project's own instead of the organisation's.
    if (!project_id.empty()) extra["projectId"] = project_id;
    auto r = post("/api/documents/templates/" + kind, owner_, extra);
    EXPECT_EQ(r.status, 200) << r.raw;
    // An empty id on failure makes later calls that use it fail visibly as well.
    return r.status == 200 ? std::string(r.body.at("data").at("id").as_string()) : "";
  }

  // "name/level" of the entries a list of the upload page offers, in order.
  std::vector<std::string> offered(const std::string& project_id, const char* list) {
    // The upload page lists the catalogue entries a project may use, each with the level it comes
    // from.
    auto r = get("/api/project/" + org_ + "/" + project_id + "/documents/upload", owner_);
    EXPECT_EQ(r.status, 200) << r.raw;
    std::vector<std::string> out;
    for (const auto& e : r.body.at(list).as_array())
      out.push_back(std::string(e.at("name").as_string()) + "/" + std::string(e.at("level").as_string()));
    return out;
  }

  Reply activate(const std::string& id, const std::string& project_id, bool active, const std::string& cookie = "") {
    // Switches an organisation's document type on or off for one project only.
    return post("/api/documents/document-types/activate", cookie.empty() ? owner_ : cookie,
                {{"documentTypeId", id}, {"projectId", project_id}, {"isActive", active}});
  }

  std::string owner_, owner_id_, org_, tower_, bridge_;
};

INSTANTIATE_TEST_SUITE_P(Databases, DocumentSettings, ::testing::Values(false, true), vanoku::testing::database_name);

using Names = std::vector<std::string>;

TEST_P(DocumentSettings, OrganisationEntriesReachItsProjectsUntilAProjectSwitchesThemOff) {
  auto drawing = entry("types", "Drawing");
  entry("types", "Report");
  entry("statuses", "Approved", "", {{"documentStatusStyle", "success"}});
  // Organisation entries reach both projects with level "organisation".
  EXPECT_EQ(offered(tower_, "documentTypes"), (Names{"Drawing/organisation", "Report/organisation"}));
  EXPECT_EQ(offered(bridge_, "documentTypes"), (Names{"Drawing/organisation", "Report/organisation"}));

  // The tower switches the drawing type off and adds its own; the bridge is not touched.
  ASSERT_EQ(activate(drawing, tower_, false).status, 200);
  entry("types", "Shop Drawing", tower_);
  // Drawing is gone from the tower, and the project's own type follows the organisation's with
  // level "project".
  EXPECT_EQ(offered(tower_, "documentTypes"), (Names{"Report/organisation", "Shop Drawing/project"}));
  EXPECT_EQ(offered(bridge_, "documentTypes"), (Names{"Drawing/organisation", "Report/organisation"}));

  // The project's settings page shows the organisation's entries with their switches, its own apart.
  auto page = get("/api/project/" + org_ + "/" + tower_ + "/tools/document-templates", owner_);
  ASSERT_EQ(page.status, 200) << page.raw;
  // Maps each organisation type's name to whether it is switched on in the tower.
  std::map<std::string, bool> active;
  for (const auto& e : page.body.at("orgDocumentTypes").as_array())
    active[std::string(e.at("name").as_string())] = e.at("isActive").as_bool();
  EXPECT_EQ(active, (std::map<std::string, bool>{{"Drawing", false}, {"Report", true}}));
  // documentTypes here holds only the tower's own entries.
  ASSERT_EQ(page.body.at("documentTypes").as_array().size(), 1u);
  EXPECT_EQ(page.body.at("documentTypes").as_array()[0].at("level"), "project");
  // A status's style is shown on the settings page as it was created.
  EXPECT_EQ(page.body.at("orgDocumentStatuses").as_array()[0].at("documentStatusStyle"), "success");
  EXPECT_TRUE(page.body.at("canManage").as_bool());

  // The organisation's page lists its own entries only.
  auto organisation = get("/api/organisation/" + org_ + "/tools", owner_);
  ASSERT_EQ(organisation.status, 200) << organisation.raw;
  // Two: the tower's Shop Drawing does not appear among the organisation's entries.
  EXPECT_EQ(organisation.body.at("documentTypes").as_array().size(), 2u);

  // Switching it on again, or switching on all the organisation's templates, brings it back.
  ASSERT_EQ(activate(drawing, tower_, true).status, 200);
  EXPECT_EQ(offered(tower_, "documentTypes"), (Names{"Drawing/organisation", "Report/organisation", "Shop Drawing/project"}));
  // Switched off again so that the bulk switch-on below has something to undo.
  ASSERT_EQ(activate(drawing, tower_, false).status, 200);
  auto all = post("/api/projects/" + tower_ + "/activate-templates/documents", owner_, {{"organisationId", org_}});
  ASSERT_EQ(all.status, 200) << all.raw;
  EXPECT_EQ(offered(tower_, "documentTypes"), (Names{"Drawing/organisation", "Report/organisation", "Shop Drawing/project"}));
}

TEST_P(DocumentSettings, DefaultsAreAddedOnceAndKeepNamesAlreadyThere) {
  // Added before the defaults so that one default name is already taken.
  entry("statuses", "approved");
  auto first = post("/api/documents/templates/document-statuses/defaults", owner_, {{"organisationId", org_}});
  ASSERT_EQ(first.status, 200) << first.raw;
  EXPECT_EQ(first.body.at("created").as_int64(), 5);  // six defaults, one name already there
  // A second call adds nothing.
  auto again = post("/api/documents/templates/document-statuses/defaults", owner_, {{"organisationId", org_}});
  EXPECT_EQ(again.body.at("created").as_int64(), 0);
  // Six in all: the entry made by hand plus the five defaults.
  EXPECT_EQ(get("/api/organisation/" + org_ + "/tools", owner_).body.at("documentStatuses").as_array().size(), 6u);
  // A project's defaults are its own, whatever its organisation has.
  auto project = post("/api/projects/" + tower_ + "/documents/templates/document-statuses/defaults", owner_, json::object{});
  EXPECT_EQ(project.body.at("created").as_int64(), 6);
}

TEST_P(DocumentSettings, OnlyThoseWhoManageToolsChangeTheCatalogueAndStrangersLearnNothing) {
  auto org_type = entry("types", "Drawing");
  auto tower_type = entry("types", "Shop Drawing", tower_);
  // A member of the tower with no right to manage tools.
  std::string reader = project_person("reader@example.com", org_, tower_);
  auto stranger = user("stranger@example.com");
  auto stranger_org = organisation(stranger, "Elsewhere");
  // The stranger's own organisation gets a type, so its id can be tried in our project.
  auto foreign_type = [&] {
    auto r = post("/api/documents/templates/types", stranger, {{"name", "Foreign"}, {"organisationId", stranger_org}});
    return std::string(r.body.at("data").at("id").as_string());
  }();
  // An archived project of the owner, to check that its switches and entries cannot be changed.
  auto archived = project(owner_, org_, "Shed");
  ASSERT_EQ(post("/api/projects/" + archived + "/archive", owner_, json::object{}).status, 200);

  struct Case {
    const char* what;
    std::string cookie;
    http::Method method;
    std::string path;
    json::object body;
    int status;
  };
  using http::Method;
  const json::object renamed{{"name", "Renamed"}};
  // Members without the right get 403. Outsiders and ids that do not belong together get 404.
  // Changes in an archived project get 403.
  const std::vector<Case> cases{
      {"reader adds to the organisation", reader, Method::post, "/api/documents/templates/types", {{"name", "X"}, {"organisationId", org_}}, 403},
      {"reader adds to the project", reader, Method::post, "/api/documents/templates/types",
       {{"name", "X"}, {"organisationId", org_}, {"projectId", tower_}}, 403},
      {"reader renames an organisation entry", reader, Method::put, "/api/documents/templates/types/" + org_type, renamed, 403},
      {"reader deletes a project entry", reader, Method::del, "/api/documents/templates/types/" + tower_type, {}, 403},
      {"reader switches an entry off", reader, Method::post, "/api/documents/document-types/activate",
       {{"documentTypeId", org_type}, {"projectId", tower_}, {"isActive", false}}, 403},
      {"reader adds defaults", reader, Method::post, "/api/documents/templates/document-types/defaults", {{"organisationId", org_}}, 403},
      {"stranger renames", stranger, Method::put, "/api/documents/templates/types/" + org_type, renamed, 404},
      {"stranger deletes", stranger, Method::del, "/api/documents/templates/types/" + tower_type, {}, 404},
      {"stranger switches off", stranger, Method::post, "/api/documents/document-types/activate",
       {{"documentTypeId", org_type}, {"projectId", tower_}, {"isActive", false}}, 404},
      {"stranger adds to the organisation", stranger, Method::post, "/api/documents/templates/types", {{"name", "X"}, {"organisationId", org_}}, 404},
      {"stranger reads the organisation's page", stranger, Method::get, "/api/organisation/" + org_ + "/tools", {}, 404},
      {"stranger reads the project's page", stranger, Method::get,
       "/api/project/" + org_ + "/" + tower_ + "/tools/document-templates", {}, 404},
      {"another organisation's entry switched in the tower", owner_, Method::post, "/api/documents/document-types/activate",
       {{"documentTypeId", foreign_type}, {"projectId", tower_}, {"isActive", true}}, 404},
      {"a project entry switched like an organisation's", owner_, Method::post, "/api/documents/document-types/activate",
       {{"documentTypeId", tower_type}, {"projectId", tower_}, {"isActive", false}}, 404},
      {"a project of another organisation named with ours", owner_, Method::post, "/api/documents/templates/types",
       {{"name", "X"}, {"organisationId", stranger_org}, {"projectId", tower_}}, 404},
      {"switching in an archived project", owner_, Method::post, "/api/documents/document-types/activate",
       {{"documentTypeId", org_type}, {"projectId", archived}, {"isActive", false}}, 403},
      {"adding to an archived project", owner_, Method::post, "/api/documents/templates/types",
       {{"name", "X"}, {"organisationId", org_}, {"projectId", archived}}, 403},
  };
  for (const auto& c : cases) {
    // A body is sent only for state-changing methods; a GET gets nullptr.
    auto r = call(c.method, c.path, c.cookie, http::is_state_changing(c.method) ? &c.body : nullptr);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
    // No answer may contain "Drawing", which covers both "Drawing" and "Shop Drawing".
    EXPECT_EQ(r.raw.find("Drawing"), std::string::npos) << c.what << " told: " << r.raw;
  }
  // Nothing changed: the same entries, the same names, still switched on.
  EXPECT_EQ(offered(tower_, "documentTypes"), (Names{"Drawing/organisation", "Shop Drawing/project"}));
  // The archived project still offers Drawing, switched on.
  EXPECT_EQ(offered(archived, "documentTypes"), (Names{"Drawing/organisation"}));
  // The organisation still has just its one entry: no "X" was added to it.
  EXPECT_EQ(get("/api/organisation/" + org_ + "/tools", owner_).body.at("documentTypes").as_array().size(), 1u);
  // The reader sees the settings but may not change them.
  auto page = get("/api/project/" + org_ + "/" + tower_ + "/tools/document-templates", reader);
  ASSERT_EQ(page.status, 200) << page.raw;
  // The page opens for the reader with canManage false.
  EXPECT_FALSE(page.body.at("canManage").as_bool());
}

TEST_P(DocumentSettings, AnEntryInUseIsKeptAndBadFieldsAreNamed) {
  auto type = entry("types", "Drawing");
  // The status belongs to the tower, the type to the organisation.
  auto status = entry("statuses", "Approved", tower_, {{"documentStatusStyle", "success"}});
  auto unused = entry("disciplines", "Civil");
  // A registered document of the type and status.
  const auto file = core::new_id();
  // A file row written straight to the table, so it can be registered without an upload.
  app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                 " content_length, uploaded_by, date_created) VALUES ($1, $2, $3, 'a.pdf', $4, 'application/pdf', 1, $5, $6)",
                 {file, org_, tower_, "documents/" + file + "-a.pdf", owner_id_, core::now_text()});
  auto created = post("/api/documents/register/create", owner_,
                      {{"documentId", file}, {"documentNumber", "A-1"}, {"title", "Plan"}, {"revision", "1"},
                       {"discipline", "General"}, {"organisationId", org_}, {"typeId", type}, {"statusId", status}});
  ASSERT_EQ(created.status, 200) << created.raw;
  // The register edit sends the same type and status again, for a second use of both.
  ASSERT_EQ(post("/api/documents/register", owner_, {{"id", file}, {"documentNumber", "A-1"}, {"title", "Plan"}, {"revision", "1"},
                                                   {"typeId", type}, {"statusId", status}, {"notes", ""}}).status, 200);

  // Deleting either entry while a document uses it answers 409, and the answer names the entry.
  for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{{"types/" + type, "Drawing"}, {"statuses/" + status, "Approved"}}) {
    auto refused = del("/api/documents/templates/" + path, owner_);
    EXPECT_EQ(refused.status, 409) << refused.raw;
    EXPECT_NE(refused.raw.find(name), std::string::npos) << refused.raw;
  }
  EXPECT_EQ(offered(tower_, "documentTypes"), (Names{"Drawing/organisation"}));
  EXPECT_EQ(offered(tower_, "documentStatuses"), (Names{"Approved/project"}));

  // Bad fields are named and nothing changes.
  struct Bad {
    json::object body;
    const char* field;
  };
  // The bad bodies are: an empty name, a 101-character name, a style outside the accepted set, and
  // a description that is not a string. Each must be refused with its field named.
  for (const auto& b : std::vector<Bad>{{{{"name", ""}}, "name"},
                                        {{{"name", std::string(101, 'x')}}, "name"},
                                        {{{"name", "Ok"}, {"documentStatusStyle", "purple"}}, "documentStatusStyle"},
                                        {{{"name", "Ok"}, {"description", 7}}, "description"}}) {
    auto r = put("/api/documents/templates/statuses/" + status, owner_, b.body);
    EXPECT_EQ(r.status, 400) << r.raw;
    EXPECT_TRUE(r.body.at("form").at("errors").as_object().contains(b.field)) << r.raw;
  }
  // A valid edit renames the status and changes its style, and the upload page reflects both.
  auto renamed = put("/api/documents/templates/statuses/" + status, owner_, {{"name", "Accepted"}, {"documentStatusStyle", "outline"}});
  ASSERT_EQ(renamed.status, 200) << renamed.raw;
  EXPECT_EQ(renamed.body.at("data").at("documentStatusStyle"), "outline");
  EXPECT_EQ(offered(tower_, "documentStatuses"), (Names{"Accepted/project"}));

  // An entry nobody uses goes, with its switches.
  ASSERT_EQ(post("/api/documents/document-disciplines/activate", owner_,
                 {{"documentDisciplineId", unused}, {"projectId", tower_}, {"isActive", false}}).status, 200);
  ASSERT_EQ(del("/api/documents/templates/disciplines/" + unused, owner_).status, 200);
  EXPECT_TRUE(get("/api/organisation/" + org_ + "/tools", owner_).body.at("documentDisciplines").as_array().empty());
  EXPECT_TRUE(app_->db->query("SELECT entry_id FROM document_catalogue_activations WHERE entry_id = $1", {unused}).empty());
}

// Two users with no organisation, so that only ownership decides who may reach a document.
class PersonalDocuments : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    owner_ = user("owner@example.com", &owner_id_);
    other_ = user("other@example.com", &other_id_);
  }
  // A file as its signed upload leaves it, then its record.
  Reply keep(const std::string& cookie, const std::string& key, const std::string& name, const char* category = "license") {
    app_->storage->put(key, "bytes of " + name);
    return post("/api/settings/account/personal-documents", cookie,
                {{"fileKey", key}, {"fileName", name}, {"displayName", name.substr(0, name.rfind('.'))},
                 {"fileSize", 999}, {"mimeType", "application/pdf"}, {"category", category}});
  }
  // A GET whose file comes as a stream: the status and the bytes.
  std::pair<int, std::string> download(const std::string& target, const std::string& cookie) {
    // The router is called directly rather than through get(), so that a streamed body can be
    // read.
    kit::InProcessClient client(*app_);
    client.use_cookie(cookie);
    auto req = client.request(http::Method::get, target);
    req.remote_address = "10.0.0.1";
    auto res = app_->router.handle(req);
    std::string bytes = res.body;
    // A streamed file is drained in 4096-byte reads until read returns 0, after any inline body.
    if (res.stream) {
      char buffer[4096];
      while (auto n = res.stream->read(buffer, sizeof buffer)) bytes.append(buffer, n);
    }
    return {res.status, bytes};
  }
  std::vector<std::string> listed(const std::string& cookie) {
    std::vector<std::string> out;
    auto r = get("/api/settings/account/personal-documents", cookie);
    EXPECT_EQ(r.status, 200) << r.raw;
    for (const auto& d : r.body.at("documents").as_array()) out.emplace_back(d.at("displayName").as_string());
    return out;
  }
  std::string owner_, owner_id_, other_, other_id_;
};

INSTANTIATE_TEST_SUITE_P(Databases, PersonalDocuments, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(PersonalDocuments, AreSeenDownloadedAndDeletedByTheirOwnerOnly) {
  // The key lies under the owner's id, as an upload of the owner's would place it.
  const auto key = "personal-documents/" + owner_id_ + "/" + core::new_id() + ".pdf";
  auto kept = keep(owner_, key, "White Card.pdf");
  ASSERT_EQ(kept.status, 200) << kept.raw;
  const auto& doc = kept.body.at("document");
  EXPECT_EQ(doc.at("category"), "license");
  EXPECT_EQ(doc.at("fileSize").as_int64(), std::int64_t(std::string("bytes of White Card.pdf").size()));  // as stored
  const std::string id(doc.at("id").as_string());

  EXPECT_EQ(listed(owner_), Names{"White Card"});
  // The other user lists none of the owner's documents.
  EXPECT_TRUE(listed(other_).empty());
  const auto address = "/api/settings/account/personal-documents/" + id + "/download";
  EXPECT_EQ(download(address, owner_), (std::pair<int, std::string>{200, "bytes of White Card.pdf"}));
  EXPECT_EQ(download(address, other_).first, 404);
  EXPECT_EQ(del("/api/settings/account/personal-documents/" + id, other_).status, 404);
  EXPECT_EQ(listed(owner_), Names{"White Card"});
  EXPECT_TRUE(app_->storage->size(key));

  ASSERT_EQ(del("/api/settings/account/personal-documents/" + id, owner_).status, 200);
  EXPECT_TRUE(listed(owner_).empty());
  // The owner's delete removes the stored object with the record.
  EXPECT_FALSE(app_->storage->size(key));
}

TEST_P(PersonalDocuments, ARecordNamesOnlyTheOwnersOwnUploadedFile) {
  struct Case {
    const char* what;
    std::string key;
    bool uploaded;
    json::object changes;
    int status;
  };
  // Each call answers a fresh key under the owner's id, so the cases never share a file.
  const auto own = [&] { return "personal-documents/" + owner_id_ + "/" + core::new_id() + ".pdf"; };
  // A key outside the owner's own folder gets 403. A missing upload, an unknown category or an
  // empty display name gets 400.
  const std::vector<Case> cases{
      {"another person's key", "personal-documents/" + other_id_ + "/x.pdf", true, {}, 403},
      {"a project document's key", "documents/x.pdf", true, {}, 403},
      {"a key with nothing uploaded", own(), false, {}, 400},
      {"an unknown category", own(), true, {{"category", "passport"}}, 400},
      {"no display name", own(), true, {{"displayName", ""}}, 400},
  };
  for (const auto& c : cases) {
    // Bytes are put only where the case says the file was uploaded.
    if (c.uploaded) app_->storage->put(c.key, "x");
    // A valid base body, which each case's changes override key by key.
    json::object body{{"fileKey", c.key}, {"fileName", "x.pdf"}, {"displayName", "x"}, {"category", "other"}};
    for (const auto& [k, v] : c.changes) body[k] = v;
    auto r = post("/api/settings/account/personal-documents", owner_, body);
    EXPECT_EQ(r.status, c.status) << c.what << ": " << r.raw;
  }
  // No failed case left a record.
  EXPECT_TRUE(listed(owner_).empty());
  // One record per file.
  const auto key = own();
  ASSERT_EQ(keep(owner_, key, "Ticket.pdf", "certificate").status, 200);
  // A second record for the same key is refused with 409, and the first keeps its name.
  EXPECT_EQ(post("/api/settings/account/personal-documents", owner_,
                 {{"fileKey", key}, {"fileName", "Ticket.pdf"}, {"displayName", "Again"}, {"category", "other"}}).status, 409);
  EXPECT_EQ(listed(owner_), Names{"Ticket"});
}

}  // namespace
