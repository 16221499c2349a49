// Access over the whole route table, on SQLite and PostgreSQL. Every route the app registers is
// called: signed out (401); and, when it names an organisation, a project or a record (in its
// address, its query or its body), as a signed-in stranger (404, with nothing of the record in the
// reply), as a member of the project without rights making a change or calling a route that
// declares a permission (403), and as the owner making a change in an archived project (403).
// A route added later is covered the moment it is registered; a route with a parameter this test
// does not know how to fill fails until it is taught below. Routes that take lists of record ids
// refuse an id from another project.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app.hpp"
#include "core/clock.hpp"
#include "files/storage.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

namespace json = boost::json;
using http::Method;

// Every record of the owner's organisation carries this in its name: a reply to a stranger must not.
constexpr const char* kSecret = "zq-secret";

// Key for the route tables below. It orders by method, then by pattern text, so a lookup matches
// only the exact pattern string the router registered, placeholders included.
struct RouteKey {
  Method method;
  std::string pattern;
  bool operator<(const RouteKey& o) const { return std::tie(method, pattern) < std::tie(o.method, o.pattern); }
};

// Routes anyone may call, with the reason.
const std::map<RouteKey, std::string> kPublic{
    {{Method::get, "/api/health"}, "the load balancer's health check"},
    {{Method::post, "/api/auth/signup"}, "signing up"},
    {{Method::post, "/api/auth/login"}, "signing in"},
    {{Method::post, "/api/auth/send-otp"}, "mailing a sign-in code"},
    {{Method::post, "/api/auth/verify-email"}, "confirming an address from its mail"},
    {{Method::post, "/api/auth/reset-password"}, "asking for a new password"},
    {{Method::post, "/api/auth/reset-password/confirm"}, "setting a new password from its mail"},
    {{Method::post, "/api/auth/exchange-token"}, "the desktop's sign-in hand-over"},
    {{Method::post, "/api/auth/change-email/verify"}, "confirming a new address from its mail; the link is the proof"},
    {{Method::post, "/api/auth/signout"}, "signing out works without a session too"},
    {{Method::post, "/api/support"}, "the help messages are sent from the sign-in pages too, before anyone signs in"},
    {{Method::post, "/api/feedback"}, "as above"},
    {{Method::post, "/api/referandearn"}, "as above"},
    {{Method::get, "/api/desktop-updates/latest.json"}, "the desktop checks for updates before anyone signs in"},
    {{Method::get, "/api/desktop-updates/files/{name}"}, "update archives, signed and public"},
    {{Method::put, "/api/files/multipart/{uploadId}/{partNumber}"}, "authorised by the signed address in the query"},
    {{Method::put, "/api/files/personal/{*key}"}, "authorised by the signed address in the query"},
    {{Method::post, "/api/directory/invitations/check"}, "the invited person opens the mailed link before having a password"},
    {{Method::post, "/api/directory/invitations/accept"}, "as above: the mailed one-time token is the proof"},
    {{Method::get, "/api/public/documents/{token}"}, "a public link's page: the link's own token is the proof, until it expires"},
    {{Method::get, "/api/files/download"}, "a document of a public link, by the link's token only"},
    {{Method::post, "/api/mail/inbound"}, "the mail server's hand-over of replies: its bearer secret and the reply token are the proof"},
};

// Sign-in with outside providers (/auth/<provider>...) is public by nature.
bool provider_sign_in(const http::RouteInfo& r) { return r.pattern.starts_with("/auth/"); }

// The three refusals checked for a route that names something. A stranger is expected to get 404,
// a project member without rights 403, and the owner changing an archived project 403.
enum class Case { stranger, reader, archived };

// Where a route answers otherwise on purpose.
struct Exception {
  // The refusal this entry lifts for its route; the route's other cases are still checked.
  Case which;
  // Shown only to the reader of this table; no check reads it.
  std::string reason;
};
// A multimap, because one route may be excused from more than one case. The join route, for
// example, has both a stranger entry and a reader entry under the same key.
const std::multimap<RouteKey, Exception> kExceptions{
    {{Method::post, "/api/organisations/{organisationId}/join"},
     {Case::stranger, "anyone signed in may ask to join an organisation"}},
    {{Method::post, "/api/organisations/{organisationId}/join"},
     {Case::reader, "a member asking to join is told so, not refused"}},
    {{Method::get, "/api/meetings/sign-in/{meetingId}"},
     {Case::stranger, "the scanned code tells a person outside the project to ask the organiser (403), showing nothing "
                      "of the meeting"}},
    {{Method::post, "/api/meetings/sign-in/{meetingId}"},
     {Case::stranger, "as above: 403 with the same words, nothing of the meeting"}},
    {{Method::post, "/api/meetings/sign-in/{meetingId}"}, {Case::reader, "every person of the project records their own attendance"}},
    {{Method::post, "/api/settings/profile/organisation/set-active"},
     {Case::reader, "choosing one's own active organisation among one's memberships"}},
    {{Method::post, "/api/data-table-presets"}, {Case::reader, "a member keeps views of the project's tables"}},
    {{Method::post, "/api/data-table-presets"}, {Case::archived, "a saved view arranges a table; it changes no record"}},
    {{Method::get, "/api/data-table-presets"},
     {Case::stranger, "lists only the caller's own views for a place they do not belong to (200, nothing of it)"}},
    {{Method::post, "/api/project/{organisationId}/{projectId}/resolve-references"},
     {Case::reader, "reading: it describes only records the member may see"}},
    {{Method::post, "/api/project/{organisationId}/{projectId}/resolve-references"},
     {Case::archived, "reading: it changes nothing"}},
    {{Method::del, "/api/settings/account/personal-documents/{id}"},
     {Case::reader, "a personal document is its owner's alone: to anyone else it does not exist (404)"}},
    {{Method::put, "/api/settings/tools/mail/signatures/{signatureId}"},
     {Case::reader, "a signature is its owner's alone: to anyone else it does not exist (404)"}},
    {{Method::del, "/api/settings/tools/mail/signatures/{signatureId}"},
     {Case::reader, "as above"}},
    {{Method::put, "/api/settings/tools/mail/text-templates/{templateId}"},
     {Case::reader, "a personal text template is its owner's alone: to anyone else it does not exist (404)"}},
    {{Method::del, "/api/settings/tools/mail/text-templates/{templateId}"},
     {Case::reader, "as above"}},
    {{Method::post, "/api/documents/combinepdfs"}, {Case::archived, "reading: an archived project's documents still download"}},
    {{Method::post, "/api/documents/downloadzip"}, {Case::archived, "as above"}},
};

// Walks every entry stored under the key and looks for one of the asked case. A route with no
// entries, or with entries only for other cases, is not excused.
bool excepted(const RouteKey& key, Case which) {
  auto [a, b] = kExceptions.equal_range(key);
  for (auto it = a; it != b; ++it)
    if (it->second.which == which) return true;
  return false;
}

// One project's records, as the addresses name them.
struct World {
  // Ids of the records world() creates in one project, each used to fill a path parameter or a
  // body. contract_type, contract, mail_type, mail_field and mail are filled last, by contract()
  // and mail().
  std::string project, type, meeting, item, group, document, spare_file, admin, workflow_template, contract,
      contract_type, mail_type, mail_field, mail;
  // Keyed by the first column of kDocumentCatalogues ("types", "statuses", "disciplines"), which
  // value() looks up with at().
  std::map<std::string, std::string> document_settings;  // a project entry of each catalogue, by kind
};

// The document catalogues as their addresses name them: kind, activation address, id field.
const std::vector<std::array<std::string, 3>> kDocumentCatalogues{{"types", "document-types", "documentTypeId"},
                                                                  {"statuses", "document-statuses", "documentStatusId"},
                                                                  {"disciplines", "document-disciplines", "documentDisciplineId"}};

// Builds one organisation with two projects, one left live and one archived, plus a project member
// without rights and a stranger with an organisation of their own. The tests then call each
// registered route as each of these people. The fixture is built again for every test.
class RouteAccess : public RouterTest {
 protected:
  // The order matters: every record is created first, and the second project is archived only at
  // the end, because an archived project refuses the changes that world() makes.
  void SetUp() override {
    RouterTest::SetUp();
    // When the base setup skipped the test, no request is made.
    if (IsSkipped()) return;
    // owner_id_ receives the user's id, which the personal document key and the membership queries
    // need.
    owner_ = user("owner@example.com", &owner_id_);
    // The organisation's name carries kSecret, so any reply that repeats it shows up in the
    // stranger checks.
    org_ = organisation(owner_, std::string(kSecret) + " Builders");
    // An organisation-level meeting type. value() uses it for typeId in patterns without
    // {projectId}, and the meetings of both worlds are created with it.
    org_type_ = id_of(post("/api/organisation/" + org_ + "/tools/meetings/meeting-types", owner_,
                           {{"name", std::string(kSecret) + " site"}, {"prefix", "ZQ"}}),
                      "data");
    // One organisation-level entry per catalogue. The activate routes in named_outside_the_address
    // switch these entries on and off in a project.
    for (const auto& [kind, catalogue, field] : kDocumentCatalogues)
      org_document_settings_[kind] = id_of(post("/api/documents/templates/" + kind, owner_,
                                                {{"organisationId", org_}, {"name", std::string(kSecret) + " " + kind}}),
                                           "data");
    {
      // The key lies under the owner's id, and the stored bytes are kSecret itself, so leaking the
      // file's content would also show up.
      const std::string key = "personal-documents/" + owner_id_ + "/card.pdf";
      app_->storage->put(key, kSecret);
      // This reply names its record under "document", not "data"; id_of accepts either an object
      // with an id or a plain string.
      personal_document_ = id_of(post("/api/settings/account/personal-documents", owner_,
                                      {{"fileKey", key}, {"fileName", std::string(kSecret) + ".pdf"},
                                       {"displayName", kSecret}, {"category", "license"}}),
                                 "document");
    }
    // Has no projectId, so it belongs to the organisation. /api/workflows/templates/activate uses
    // it against a project.
    org_workflow_template_ = id_of(post("/api/workflows/templates", owner_,
                                        {{"name", std::string(kSecret) + " approval"}, {"organisationId", org_},
                                         {"steps", json::array{json::object{{"name", "Check"}}}}}),
                                   "data");
    // Owned by the owner alone; the reader exceptions above expect 404 on it.
    signature_ = id_of(post("/api/settings/tools/mail/signatures", owner_,
                            {{"name", std::string(kSecret) + " signature"}, {"content", "<p>Olive</p>"}}),
                       "id");
    text_template_ = id_of(post("/api/settings/tools/mail/text-templates", owner_,
                                {{"name", std::string(kSecret) + " template"}, {"content", "<p>Dear</p>"}}),
                           "id");
    // The live world, in which strangers and the reader are refused.
    live_ = world("Tower");
    // The world that is archived at the end of SetUp; the archived checks use only this one.
    archived_ = world("Bridge");
    // Read straight from "templateId", without id_of's status check, so a failed reply throws here
    // instead of returning an empty id.
    template_ = std::string(post("/api/permissions/template/organisation", owner_,
                                 {{"organisationId", org_}, {"name", std::string(kSecret) + " crew"}})
                                .body.at("templateId")
                                .as_string());
    // A project-scoped preset in the live project. value() uses it for {id} in preset routes.
    preset_ = id_of(post("/api/data-table-presets", owner_,
                         {{"tableKey", "meetings"}, {"name", std::string(kSecret) + " view"}, {"config", json::object{}},
                          {"scope", "project"}, {"organisationId", org_}, {"projectId", live_.project}}),
                    "preset");
    // The reader belongs to the live project only. reader_membership_ is their organisation
    // membership, which stands in for organisationUserId wherever a route needs another person.
    reader_ = project_person("reader@example.com", org_, live_.project, &reader_id_, &reader_membership_);
    // Signed in, but outside the owner's organisation. Their own organisation and project below
    // give them memberships elsewhere.
    stranger_ = user("stranger@example.com");
    stranger_org_ = organisation(stranger_, "Elsewhere");
    stranger_project_ = project(stranger_, stranger_org_, "Shed");
    // The owner's organisation membership id. It is used as an admin id to delete and as a
    // workflow reviewer.
    owner_membership_ = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1 AND organisation_id = $2",
                                            {owner_id_, org_})->text("id");
    // Archived as its administrator archives it, through the project's settings.
    auto archived = post("/api/projects/" + archived_.project + "/archive", owner_, {});
    // On failure this stops SetUp, so no test runs against a project that is not archived.
    ASSERT_EQ(archived.status, 200) << archived.raw;
  }

  // On a non-200 reply this records a failure and returns an empty id, so setup goes on and the
  // later checks report their own failures. For example, {"data": {"id": "m1"}} and {"id": "m1"}
  // both give "m1".
  std::string id_of(const Reply& r, const char* member) {
    EXPECT_EQ(r.status, 200) << r.raw;
    if (r.status != 200) return "";
    const auto& v = r.body.at(member);
    return std::string(v.is_object() ? v.at("id").as_string() : v.as_string());
  }

  // Creates the records in dependency order: the project, then a meeting and its item, then a
  // stored file that is registered, then a workflow started on that document, and finally a
  // contract and a mail. Every name carries kSecret.
  World world(const std::string& name) {
    World w;
    w.project = project(owner_, org_, std::string(kSecret) + " " + name);
    // A project-level meeting type. value() picks it for typeId when the pattern has {projectId}.
    w.type = id_of(post("/api/projects/" + w.project + "/meetings/settings/meeting-types", owner_,
                        {{"name", std::string(kSecret) + " " + name + " walk"}}),
                   "data");
    // The meeting is typed with the organisation's type, not with w.type.
    w.meeting = id_of(post("/api/meetings/" + org_ + "/" + w.project, owner_,
                           {{"meetingTypeId", org_type_}, {"title", std::string(kSecret) + " " + name}, {"meetingDate", "2026-03-16"}}),
                      "data");
    w.item = id_of(post("/api/meetings/" + org_ + "/" + w.project + "/" + w.meeting + "/items", owner_,
                        {{"description", std::string(kSecret) + " pour"}}),
                   "id");
    w.group = id_of(post("/api/directory/distribution-groups", owner_,
                         {{"organisationId", org_}, {"projectId", w.project}, {"name", std::string(kSecret) + " trades"}}),
                    "group");
    // Inserted straight into the database; the register entry below describes this row.
    w.document = document_file(w.project, "register");
    json::object entry{{"documentId", w.document}, {"documentNumber", std::string(kSecret) + "-1"}, {"revision", "1"},
                       {"organisationId", org_}, {"registered", true}};
    auto registered = post("/api/documents/register/create", owner_, entry);
    EXPECT_EQ(registered.status, 200) << registered.raw;
    // A second file, left unregistered, so /api/documents/register/create has a file it can still
    // register.
    w.spare_file = document_file(w.project, "spare");
    // Project-level entries of each catalogue; value() uses them for the {id} of
    // /api/documents/templates/<kind>/{id}.
    for (const auto& [kind, catalogue, field] : kDocumentCatalogues)
      w.document_settings[kind] = id_of(post("/api/documents/templates/" + kind, owner_,
                                             {{"organisationId", org_}, {"projectId", w.project},
                                              {"name", std::string(kSecret) + " " + name + " " + kind}}),
                                        "data");
    // The owner's project membership row. DELETE /api/projects/admins names it as adminId.
    w.admin = app_->db->query_one("SELECT id FROM project_members WHERE project_id = $1 AND user_id = $2",
                                  {w.project, owner_id_})->text("id");
    // The same query as owner_membership_ in SetUp, repeated here because SetUp runs world()
    // before it fills that field.
    auto owner_membership = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1 AND organisation_id = $2",
                                                {owner_id_, org_})->text("id");
    // The owner is the step's reviewer, so the workflow started below has someone to review it.
    json::array reviewers{json::object{{"type", "user"}, {"userId", owner_membership}}};
    w.workflow_template = id_of(post("/api/workflows/templates", owner_,
                                     {{"name", std::string(kSecret) + " review"}, {"templateType", "submittal"},
                                      {"organisationId", org_}, {"projectId", w.project},
                                      {"steps", json::array{json::object{{"name", "Check"}, {"reviewers", reviewers}}}}}),
                                "data");
    // Starts the review of the world's document with the project template.
    EXPECT_EQ(post("/api/project/" + org_ + "/" + w.project + "/documents/" + w.document + "/workflow", owner_,
                   {{"templateId", w.workflow_template}}).status, 200);
    contract(w);
    mail(w);
    return w;
  }

  // A mail type of the project with a custom field, and a mail sent with it.
  void mail(World& w) {
    // The mail type gets a custom field. value() uses both for mailTypeId and fieldId.
    w.mail_type = id_of(post("/api/" + org_ + "/" + w.project + "/mail-templates/types", owner_,
                             {{"name", std::string(kSecret) + " letters"}, {"mailTypePrefix", "ZQ"}}),
                        "data");
    w.mail_field = id_of(post("/api/mail/mail-types/" + w.mail_type + "/custom-fields", owner_,
                              {{"name", std::string(kSecret) + " reference"}, {"fieldType", "text"}}),
                         "field");
    // action=send is a query parameter of this route. The reply names the new mail under "id".
    w.mail = id_of(post("/api/projects/" + w.project + "/mail?action=send", owner_,
                        {{"mailType", w.mail_type}, {"to", json::array{"someone@outside.example"}},
                         {"subject", std::string(kSecret) + " letter"}, {"body", "<p>x</p>"}}),
                   "id");
  }

  // A contract of the project, of a type and a status of the organisation switched on there.
  void contract(World& w) {
    // Switches the organisation's default contract types and statuses on in the project, so that
    // the create page below lists them.
    for (auto kind : {"contract-types", "contract-statuses"})
      EXPECT_EQ(post("/api/projects/" + w.project + "/contracts/templates/" + kind + "/defaults", owner_, {}).status, 200);
    auto page = get("/api/project/" + org_ + "/" + w.project + "/contracts/create", owner_);
    // An ASSERT in a void helper returns from contract() only; world() still goes on to mail().
    ASSERT_EQ(page.status, 200) << page.raw;
    // Takes the first listed type and, below, the first listed status.
    w.contract_type = std::string(page.body.at("contractTypes").as_array().at(0).at("id").as_string());
    // The contracted organisation is the owner's own. The contact is the owner's organisation
    // membership, read again here.
    w.contract = id_of(post("/api/projects/" + w.project + "/contracts", owner_,
                            {{"title", std::string(kSecret) + " package"}, {"contractTypeId", w.contract_type},
                             {"contractStatusId", page.body.at("contractStatuses").as_array().at(0).at("id")},
                             {"contractedOrganisationId", org_},
                             {"contactIds", json::array{app_->db->query_one(
                                 "SELECT id FROM organisation_members WHERE user_id = $1 AND organisation_id = $2",
                                 {owner_id_, org_})->text("id")}}}),
                       "data");
  }

  // A stored file of the project, as an upload leaves it (the register describes such files).
  std::string document_file(const std::string& project_id, const std::string& name) {
    // The id follows from the name and the project, e.g. "file-register-p1". The same name twice
    // for one project would repeat the id.
    auto id = "file-" + name + "-" + project_id;
    // Only the row is written; nothing is put into storage under its key. content_length is 0 to
    // match.
    app_->db->exec("INSERT INTO document_files (id, organisation_id, project_id, file_name, storage_key, content_type,"
                   " content_length, date_created) VALUES ($1, $2, $3, $4, $5, 'application/pdf', 0, $6)",
                   {id, org_, project_id, std::string(kSecret) + ".pdf", "documents/" + id + ".pdf", core::now_text()});
    return id;
  }

  // The value of a path parameter in a world; none when this test does not know the parameter.
  std::optional<std::string> value(const std::string& pattern, const std::string& name, const World& w) const {
    if (name == "organisationId") return org_;
    if (name == "projectId") return w.project;
    if (name == "meetingId") return w.meeting;
    if (name == "itemId") return w.item;
    // For example, /api/projects/{projectId}/meetings/settings/meeting-types/{typeId} gets w.type,
    // while an /api/organisation/... pattern without {projectId} gets org_type_.
    if (name == "typeId") return pattern.find("{projectId}") != std::string::npos ? w.type : org_type_;
    // Inspection records: the guard refuses before any record is read.
    for (const char* id : {"categoryId", "templateId", "inspectionId", "planId", "locationId"})
      if (name == id && (pattern.starts_with("/api/inspections/") || pattern.find("/locations") != std::string::npos))
        return std::string("no-such-") + id;
    // There is no world part: the signature is the owner's and is used in both worlds.
    if (name == "signatureId") return signature_;
    if (name == "templateId" && pattern.starts_with("/api/settings/tools/mail/")) return text_template_;
    // Checked before the generic templateId fallback below and before any other observationId
    // handling.
    if (name == "observationId" && pattern.starts_with("/api/observations/")) return std::string("no-such-observation");
    if (name == "templateId") return template_;
    // The real contract, which the guard of the claim, variation and payment routes below reads.
    if (name == "contractId") return w.contract;
    // A contract's claims, variations and payments: the contract is the record the guard reads.
    for (const char* id : {"claimId", "variationId", "paymentId"})
      if (name == id && pattern.find("{contractId}") != std::string::npos) return std::string("no-such-") + id;
    // A budget row: the guard refuses before any row is read.
    if (name == "budgetId") return std::string("no-such-budget");
    // Programs, folders and program tasks: the guard (or the handler's own check of the project's
    // code, before any record is read) refuses first.
    for (const char* id : {"programId", "folderId", "taskId"})
      if (name == id) return std::string("no-such-") + id;
    if (name == "mailTypeId") return w.mail_type;
    if (name == "fieldId") return w.mail_field;
    if (name == "mailId") return w.mail;
    // entryId is filled with the world's contract type.
    if (name == "entryId") return w.contract_type;
    // Another person to act on; the reader's membership serves here in both worlds.
    if (name == "organisationUserId") return reader_membership_;
    if (name == "module") return std::string("meetings");
    // For {id} the pattern decides the record. The catalogue test comes before the broader
    // /api/documents/ one, which would otherwise give the document.
    if (name == "id" && pattern.find("distribution-groups") != std::string::npos) return w.group;
    if (name == "id" && pattern.find("data-table-presets") != std::string::npos) return preset_;
    for (const auto& [kind, catalogue, field] : kDocumentCatalogues)
      if (name == "id" && pattern == "/api/documents/templates/" + kind + "/{id}") return w.document_settings.at(kind);
    if (name == "id" && pattern.starts_with("/api/settings/account/personal-documents/")) return personal_document_;
    if (name == "id" && pattern.starts_with("/api/workflows/templates/")) return w.workflow_template;
    // documentId anywhere, and {id} under /api/documents/, both get the registered document.
    if ((name == "id" && pattern.starts_with("/api/documents/")) || name == "documentId") return w.document;
    if (name == "key" && pattern.starts_with("/api/organisations/image/")) return "organisations/" + org_ + "/logo.png";
    if (name == "key" && pattern.starts_with("/api/projects/image/")) return "projects/" + w.project + "/logo.png";
    // The fallback for key and rest once the image patterns above have been tried. It points under
    // the world's organisation and project.
    if (name == "key" || name == "rest") return "documents/" + org_ + "/" + w.project + "/" + kSecret + ".pdf";
    // No value: address() reports the name, and the first test asks for it to be taught here.
    return std::nullopt;
  }

  // The query and body that name the organisation or project of routes whose address does not.
  struct Named {
    std::string query;
    json::object body;
  };
  // Keyed on the pattern and, where one pattern has several methods, also on the method.
  // Method-specific checks come first. For example, POST /api/data-table-presets gets a body, and
  // any other method on that pattern gets a query.
  std::optional<Named> named_outside_the_address(const RouteKey& k, const World& w) const {
    using O = json::object;
    // The query pair most routes that read by query need, naming the world's organisation and
    // project.
    const std::string p = "organisationId=" + org_ + "&projectId=" + w.project;
    static const std::set<std::string> none;
    if (k.pattern == "/api/directory/distribution-groups" && k.method == Method::post)
      return Named{"", O{{"organisationId", org_}, {"projectId", w.project}, {"name", "x"}}};
    if (k.pattern == "/api/permissions/organisation/user-template")
      return Named{"", O{{"organisationId", org_}, {"organisationUserId", reader_membership_}, {"templateId", nullptr}}};
    if (k.pattern == "/api/permissions/project/user-template")
      return Named{"", O{{"projectId", w.project}, {"userId", reader_id_}, {"templateId", nullptr}}};
    if (k.pattern == "/api/permissions/template/organisation") return Named{"", O{{"organisationId", org_}, {"name", "x"}}};
    if (k.pattern == "/api/permissions/template/project")
      return Named{"", O{{"organisationId", org_}, {"projectId", w.project}, {"name", "x"}}};
    if (k.pattern == "/api/settings/profile/organisation/set-active") return Named{"", O{{"organisationId", org_}}};
    if (k.pattern == "/api/data-table-presets" && k.method == Method::post)
      return Named{"", O{{"tableKey", "meetings"}, {"name", "x"}, {"config", O{}}, {"scope", "project"},
                         {"organisationId", org_}, {"projectId", w.project}}};
    // Non-POST calls on presets list them by table and place.
    if (k.pattern == "/api/data-table-presets") return Named{"tableKey=meetings&" + p, {}};
    if (k.pattern == "/api/directory/lookup-user") return Named{"email=reader%40example.com&" + p, {}};
    if (k.pattern == "/api/directory/organisations/create-with-director")
      return Named{"", O{{"projectId", w.project}, {"organisationName", "x"}}};
    if (k.pattern == "/api/workflows/templates" && k.method == Method::post)
      return Named{"", O{{"organisationId", org_}, {"projectId", w.project}, {"name", "x"},
                         {"steps", json::array{O{{"name", "Check"}, {"reviewers", json::array{O{{"userId", owner_membership_}}}}}}}}};
    if (k.pattern == "/api/workflows/templates") return Named{"projectId=" + w.project, {}};
    if (k.pattern == "/api/workflows/templates/activate")
      return Named{"", O{{"workflowTemplateId", org_workflow_template_}, {"projectId", w.project}, {"isActive", true}}};
    if (k.pattern == "/api/add-project") return Named{"", O{{"organisationId", org_}, {"name", "Annex"}}};
    if (k.pattern == "/api/search") return Named{"q=" + std::string(kSecret) + "&" + p, {}};
    if (k.pattern == "/api/organisations/image") return Named{"organisationId=" + org_, {}};
    if (k.pattern == "/api/projects/image") return Named{"projectId=" + w.project, {}};
    if (k.pattern == "/api/files/documents") return Named{p, {}};
    // Uses the unregistered spare file, since the world's document is already in the register.
    if (k.pattern == "/api/documents/register/create")
      return Named{"", O{{"documentId", w.spare_file}, {"documentNumber", "N-1"}, {"revision", "1"}}};
    // Edits the world's registered document by its id.
    if (k.pattern == "/api/documents/register")
      return Named{"", O{{"id", w.document}, {"documentNumber", "N-1"}, {"revision", "1"}}};
    for (const auto& [kind, catalogue, field] : kDocumentCatalogues) {
      if (k.pattern == "/api/documents/templates/" + kind)
        return Named{"", O{{"organisationId", org_}, {"projectId", w.project}, {"name", "x"}}};
      // The organisation-level entry, switched off in the world's project, so the project is what
      // the guard must check.
      if (k.pattern == "/api/documents/" + catalogue + "/activate")
        return Named{"", O{{field, org_document_settings_.at(kind)}, {"projectId", w.project}, {"isActive", false}}};
      if (k.pattern == "/api/documents/templates/" + catalogue + "/defaults") return Named{"", O{{"organisationId", org_}}};
    }
    if (k.pattern == "/api/documents/find-by-number")
      return Named{"", O{{"projectId", w.project}, {"documentNumbers", json::array{std::string(kSecret) + "-1"}}}};
    // Each of these list routes gets a list holding only the world's document. This checks the
    // project guard over the ids, not a single record.
    for (const char* list : {"/api/documents/register-status", "/api/documents/temp-status", "/api/documents/mark-obsolete",
                             "/api/documents/bulk-update", "/api/documents/combinepdfs", "/api/documents/downloadzip"})
      if (k.pattern == list) return Named{"", O{{"documentIds", json::array{w.document.c_str()}}}};
    if (k.pattern == "/api/documents/public-link")
      return Named{"", O{{"documentIds", json::array{w.document.c_str()}}, {"expirationDays", 7}, {"projectId", w.project},
                         {"organisationId", org_}}};
    // Adds the reader as an organisation admin.
    if (k.pattern == "/api/organisations/admins" && k.method == Method::post)
      return Named{"", O{{"organisationId", org_}, {"organisationUserId", reader_membership_}}};
    // Deletes the owner's own membership as an admin; the refused calls must leave it in place.
    if (k.pattern == "/api/organisations/admins" && k.method == Method::del) return Named{"adminId=" + owner_membership_, {}};
    if (k.pattern == "/api/organisations/admins" || k.pattern == "/api/organisations/users")
      return Named{"organisationId=" + org_, {}};
    if (k.pattern == "/api/projects/admins" && k.method == Method::post)
      return Named{"", O{{"projectId", w.project}, {"organisationUserId", reader_membership_}}};
    // Deletes the owner's project membership of this world.
    if (k.pattern == "/api/projects/admins" && k.method == Method::del) return Named{"adminId=" + w.admin, {}};
    if (k.pattern == "/api/projects/admins") return Named{"projectId=" + w.project, {}};
    // The key lies under the world's organisation and project, and the query also names both.
    if (k.pattern == "/api/files/storage" && k.method == Method::post)
      return Named{"key=documents/" + org_ + "/" + w.project + "/a.pdf&" + p, {}};
    if (k.pattern == "/api/files/presigned-multipart-url")
      return Named{"", O{{"key", "documents/" + org_ + "/" + w.project + "/a.ifc"}, {"organisationId", org_},
                         {"projectId", w.project}, {"fileSize", 100}, {"partCount", 1}, {"contentType", "application/x-step"},
                         {"fileName", "a.ifc"}}};
    return std::nullopt;
  }

  // Whether a record named by the route lives in a project (so an archived project refuses changes).
  static bool in_project(const RouteKey& k) {
    // Substrings anywhere in the pattern, so, for example, every distribution-groups route counts.
    for (const char* p : {"{projectId}", "{meetingId}", "{itemId}", "distribution-groups", "/api/workflows/templates"})
      if (k.pattern.find(p) != std::string::npos) return true;
    // An organisation's document defaults touch no project.
    if (k.pattern.starts_with("/api/documents/templates/") && k.pattern.ends_with("/defaults")) return false;
    // The register's documents (the number check only reads) and the document settings.
    if (k.pattern.starts_with("/api/documents/") && k.pattern != "/api/documents/find-by-number") return true;
    // Routes that name the project only in their body or query, so the pattern alone does not show
    // it.
    return k.pattern == "/api/permissions/project/user-template" || k.pattern == "/api/permissions/template/project" ||
           k.pattern == "/api/projects/admins" || k.pattern == "/api/directory/organisations/create-with-director";
  }

  // target is the path plus any query. The body is absent when neither the route nor its method
  // gives one.
  struct Call {
    std::string target;
    std::optional<json::object> body;
  };
  // The call of the route in a world; none when a parameter is unknown (reported by the caller).
  std::optional<Call> address(const http::RouteInfo& r, const World& w, std::string* unknown = nullptr) const {
    RouteKey k{r.method, r.pattern};
    std::string target;
    std::size_t i = 0;
    while (i < r.pattern.size()) {
      auto open = r.pattern.find('{', i);
      if (open == std::string::npos) {
        target += r.pattern.substr(i);
        break;
      }
      auto close = r.pattern.find('}', open);
      target += r.pattern.substr(i, open - i);
      auto name = r.pattern.substr(open + 1, close - open - 1);
      // A wildcard such as {*key} is looked up as "key".
      if (!name.empty() && name.front() == '*') name.erase(0, 1);
      auto v = value(r.pattern, name, w);
      if (!v) {
        // Only the first unknown name is reported, since the walk stops there.
        if (unknown) *unknown = name;
        return std::nullopt;
      }
      target += *v;
      i = close + 1;
    }
    Call c{target, std::nullopt};
    if (auto n = named_outside_the_address(k, w)) {
      // The query goes after the filled path; patterns in this table carry no query of their own.
      if (!n->query.empty()) c.target += "?" + n->query;
      if (!n->body.empty()) c.body = n->body;
    }
    // Whenever http::is_state_changing holds for the method, a body is sent, at least an empty
    // object, so the call reaches the access check rather than failing for lack of a body.
    if (!c.body && http::is_state_changing(r.method)) c.body = json::object{};
    return c;
  }

  // A route whose pattern has no parameter and whose query and body name nothing gets only the
  // signed-out check.
  static bool names_something(const http::RouteInfo& r, bool named_outside) {
    return r.pattern.find('{') != std::string::npos || named_outside;
  }

  // Passes a null body pointer when the call has none.
  Reply send(const http::RouteInfo& r, const Call& c, const std::string& cookie) {
    return call(r.method, c.target, cookie, c.body ? &*c.body : nullptr);
  }

  // Ids created in SetUp and shared by both worlds; the cookie strings (owner_, reader_,
  // stranger_) act as the callers.
  std::string owner_, owner_id_, owner_membership_, org_, org_type_, template_, preset_, personal_document_,
      org_workflow_template_, signature_, text_template_;
  std::map<std::string, std::string> org_document_settings_;
  std::string reader_, reader_id_, reader_membership_;
  // The stranger's own organisation and project, used by the foreign-type check of the third test.
  std::string stranger_, stranger_org_, stranger_project_;
  // Built by world() in SetUp; archived_ is archived once SetUp ends.
  World live_, archived_;
};

// Runs each test of the suite twice, once for false and once for true, named by database_name.
INSTANTIATE_TEST_SUITE_P(Databases, RouteAccess, ::testing::Values(false, true), database_name);

// Used both in the scoped trace and in each failure message, e.g. "POST /api/add-project".
std::string describe(const http::RouteInfo& r) { return std::string(http::method_name(r.method)) + " " + r.pattern; }

TEST_P(RouteAccess, EveryRouteRefusesThoseWhoMayNotUseIt) {
  // A table of more than 50 routes shows that the app registered its routes before the walk
  // starts.
  auto table = app_->router.table();
  ASSERT_GT(table.size(), 50u);
  std::size_t named = 0, changes_in_archived = 0;
  for (const auto& r : table) {
    RouteKey key{r.method, r.pattern};
    // Public and provider sign-in routes are meant to answer signed-out callers, so none of the
    // checks apply to them.
    if (kPublic.count(key) || provider_sign_in(r)) continue;
    SCOPED_TRACE(describe(r));
    std::string unknown;
    auto live = address(r, live_, &unknown);
    // Stops the whole test at the first route with an unknown parameter and names that parameter.
    ASSERT_TRUE(live) << describe(r) << ": teach this test the parameter {" << unknown << "}";
    const bool named_outside = named_outside_the_address(key, live_).has_value();

    // An empty cookie calls the route signed out.
    auto signed_out = send(r, *live, "");
    EXPECT_EQ(signed_out.status, 401) << describe(r) << " signed out: " << signed_out.raw;
    // Only routes that name something are counted, and only they get the remaining checks.
    if (!names_something(r, named_outside)) continue;
    ++named;

    // The stranger must get a 404 and no kSecret anywhere in the raw reply, headers included,
    // since any record of the owner's would carry it.
    if (!excepted(key, Case::stranger)) {
      auto s = send(r, *live, stranger_);
      EXPECT_EQ(s.status, 404) << describe(r) << " as a stranger: " << s.raw;
      EXPECT_EQ(s.raw.find(kSecret), std::string::npos) << describe(r) << " told a stranger: " << s.raw;
    } else if (key.pattern == "/api/data-table-presets") {
      auto s = send(r, *live, stranger_);
      EXPECT_EQ(s.raw.find(kSecret), std::string::npos) << describe(r) << " told a stranger: " << s.raw;
    }

    const bool changes = http::is_state_changing(r.method);
    // The reader is checked on every change and on every read that declares a permission. A read
    // with no permission is open to members.
    if ((changes || !r.permission.empty()) && !excepted(key, Case::reader)) {
      auto m = send(r, *live, reader_);
      EXPECT_EQ(m.status, 403) << describe(r) << " as a member without rights: " << m.raw;
    }

    // Each state-changing route that acts on a project is called by the owner against the archived
    // world, where the owner has every right but the archive should refuse. The count proves the
    // walk reached such routes.
    if (changes && in_project(key) && !excepted(key, Case::archived)) {
      ++changes_in_archived;
      auto archived = address(r, archived_);
      // archived always holds a value here, since the live address filled from the same pattern
      // and names.
      auto a = send(r, *archived, owner_);
      EXPECT_EQ(a.status, 403) << describe(r) << " in an archived project: " << a.raw;
    }
  }
  // The walk reached the routes it is for.
  EXPECT_GT(named, 40u);
  EXPECT_GT(changes_in_archived, 20u);
}

// Runs against a fresh fixture: SetUp runs again for each test, so the records start out as SetUp
// left them.
TEST_P(RouteAccess, NothingWasChangedByTheRefusedCalls) {
  // The same walk as above, then the records are as they were.
  auto before = get("/api/meetings/" + org_ + "/" + archived_.project + "/" + archived_.meeting + "/page-data", owner_);
  ASSERT_EQ(before.status, 200) << before.raw;
  for (const auto& r : app_->router.table()) {
    RouteKey key{r.method, r.pattern};
    // Only state-changing project routes are replayed: the owner on the archived world, and the
    // stranger on the live one.
    if (kPublic.count(key) || provider_sign_in(r) || !http::is_state_changing(r.method) || !in_project(key)) continue;
    // Replies are ignored, because only their effect on the records is checked. A route with an
    // unknown parameter is skipped quietly here, since the first test already reports it.
    if (auto c = address(r, archived_)) send(r, *c, owner_);
    if (auto c = address(r, live_)) send(r, *c, stranger_);
  }
  auto after = get("/api/meetings/" + org_ + "/" + archived_.project + "/" + archived_.meeting + "/page-data", owner_);
  // Compared as serialized JSON, so any changed field or item order fails.
  EXPECT_EQ(json::serialize(after.body.at("meeting")), json::serialize(before.body.at("meeting")));
  EXPECT_EQ(json::serialize(after.body.at("items")), json::serialize(before.body.at("items")));
  auto groups = get("/api/project/" + org_ + "/" + live_.project + "/directory/distribution-groups", owner_);
  ASSERT_EQ(groups.status, 200);
  // Still exactly the group world() created, with its name unchanged, even after the stranger's
  // create, update and delete calls.
  ASSERT_EQ(groups.body.at("groups").as_array().size(), 1u);
  EXPECT_EQ(std::string(groups.body.at("groups").as_array()[0].at("name").as_string()), std::string(kSecret) + " trades");
  // The live meeting still exists after the stranger's delete calls.
  EXPECT_EQ(get("/api/meetings/" + org_ + "/" + live_.project + "/" + live_.meeting + "/page-data", owner_).status, 200);
}

// Each case pairs an id of the live project with one from elsewhere. It expects the whole request
// refused, or the foreign id dropped, with nothing of the list applied.
TEST_P(RouteAccess, ListsOfIdsRefuseAnIdFromAnotherProject) {
  std::string owner_membership;
  // The same owner membership SetUp reads, queried again here.
  auto row = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1 AND organisation_id = $2",
                                 {owner_id_, org_});
  owner_membership = row->text("id");
  // Found by the stranger's email; it is the membership of the stranger's own organisation.
  std::string stranger_membership =
      app_->db->query_one("SELECT om.id FROM organisation_members om JOIN users u ON u.id = om.user_id WHERE u.email = $1",
                          {"stranger@example.com"})
          ->text("id");
  const std::string live_base = "/api/meetings/" + org_ + "/" + live_.project;

  // Group members: a person of another project is not added, and nothing of the list is.
  auto members = "/api/directory/distribution-groups/" + live_.group + "/members";
  // One member of the project and one from elsewhere. The 400 must refuse the whole list, so not
  // even the reader is added.
  auto add = post(members, owner_, {{"organisationUserIds", json::array{reader_membership_.c_str(), stranger_membership.c_str()}}});
  EXPECT_EQ(add.status, 400) << add.raw;
  EXPECT_TRUE(add.body.at("form").at("errors").as_object().contains("organisationUserIds"));
  EXPECT_EQ(get(members, owner_).body.at("members").as_array().size(), 0u);

  // Removing members: a member of another project's group in the list refuses the whole list.
  auto other_members = "/api/directory/distribution-groups/" + archived_.group + "/members";
  // Planted straight in the database, because the archived project would refuse the owner's call
  // to add it.
  app_->db->exec("INSERT INTO distribution_group_members (id, group_id, organisation_user_id, created_at) VALUES ($1, $2, $3, $4)",
                 {"foreign-member", archived_.group, owner_membership, core::now_text()});
  ASSERT_EQ(post(members, owner_, {{"organisationUserIds", json::array{reader_membership_.c_str()}}}).status, 200);
  // The member row id of the reader just added; removal takes member ids, not membership ids.
  auto mine = std::string(get(members, owner_).body.at("members").as_array()[0].at("id").as_string());
  json::object removal{{"memberIds", json::array{mine.c_str(), "foreign-member"}}};
  auto removed = del(members, owner_, &removal);
  // The foreign member id makes the whole removal fail with 404. The reader stays, and so does the
  // foreign row.
  EXPECT_EQ(removed.status, 404) << removed.raw;
  EXPECT_EQ(get(members, owner_).body.at("members").as_array().size(), 1u);
  EXPECT_EQ(app_->db->query("SELECT id FROM distribution_group_members WHERE id = 'foreign-member'").size(), 1u);

  // Attendees of a meeting: a person of another project is refused, on creation and on change.
  json::array attendees{json::object{{"orgUserId", stranger_membership}, {"attendanceStatus", "present"}}};
  auto created = post(live_base, owner_,
                      {{"meetingTypeId", org_type_}, {"title", "Pour"}, {"meetingDate", "2026-03-17"}, {"attendees", attendees}});
  EXPECT_EQ(created.status, 400) << created.raw;
  EXPECT_TRUE(created.body.at("form").at("errors").as_object().contains("attendees"));
  // Still only the meeting world() created, so the refused creation left nothing behind.
  EXPECT_EQ(get(live_base, owner_).body.at("meetings").as_array().size(), 1u);
  auto changed = patch(live_base + "/" + live_.meeting, owner_,
                       {{"meetingTypeId", org_type_}, {"title", "Pour"}, {"meetingDate", "2026-03-17"}, {"attendees", attendees}});
  EXPECT_EQ(changed.status, 400) << changed.raw;

  // References: another project's meeting named among this project's is not described.
  auto resolved = post("/api/project/" + org_ + "/" + live_.project + "/resolve-references", owner_,
                       {{"references", json::array{json::object{{"referenceType", "meeting"}, {"referenceId", live_.meeting}},
                                                   json::object{{"referenceType", "meeting"}, {"referenceId", archived_.meeting}}}}});
  ASSERT_EQ(resolved.status, 200) << resolved.raw;
  ASSERT_EQ(resolved.body.at("data").as_array().size(), 1u);
  EXPECT_EQ(resolved.body.at("data").as_array()[0].at("referenceId"), live_.meeting.c_str());

  // Switching on a type: another organisation's type is not found.
  auto foreign_type = post("/api/organisation/" + stranger_org_ + "/tools/meetings/meeting-types", stranger_, {{"name", "Theirs"}});
  ASSERT_EQ(foreign_type.status, 200);
  auto activate = post("/api/projects/" + live_.project + "/meetings/settings/meeting-types/activate", owner_,
                       {{"itemId", foreign_type.body.at("data").at("id")}, {"isActive", false}});
  // Switching it on in the owner's project must answer as if it did not exist.
  EXPECT_EQ(activate.status, 404) << activate.raw;
}

}  // namespace
}  // namespace vanoku::testing
