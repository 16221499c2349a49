// A member of a body sent with the wrong JSON type is refused with a 400 that names it, on every
// route whose body is read through the module kit, and nothing is stored.
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>

namespace json = boost::json;
using namespace vanoku;
using vanoku::testing::TestService;

namespace {

// The bool parameter picks the database: false runs against SQLite and true against PostgreSQL, so
// every case is checked on both stores.
class WrongTypes : public ::testing::TestWithParam<bool> {
 protected:
  // Each test gets a fresh service. A user with a verified email is inserted straight into the
  // database and signed in, and every request carries that session.
  void SetUp() override {
    // When no PostgreSQL test cluster is configured, GTEST_SKIP in SetUp skips the PostgreSQL
    // instance only.
    if (GetParam() && !vanoku::testing::postgres_url()) GTEST_SKIP() << "no PostgreSQL test cluster";
    svc_ = std::make_unique<TestService>(vanoku::testing::ServiceOptions{.postgres = GetParam()});
    user_ = core::new_id();
    // The name is empty, and $3 serves as both the verification time and the creation time.
    svc_->app().db->exec("INSERT INTO users (id, email, name, email_verified_at, created_at) VALUES ($1, $2, '', $3, $3)",
                         {user_, "typed@example.com", core::now_text()});
    // The returned cookie header is kept and sent by send, and also by the GET calls at the end.
    cookie_ = svc_->sign_in(user_);
  }
  // Serialises the object and sends it with the session cookie and a JSON content type. Every case
  // in the test goes through here.
  vanoku::testing::HttpResult send(const std::string& method, const std::string& path, const json::object& body) {
    return svc_->call({.method = method,
                       .path = path,
                       .body = json::serialize(body),
                       .headers = {cookie_, "Content-Type: application/json"}});
  }
  // Built in SetUp, so no state carries over between the SQLite and PostgreSQL runs.
  std::unique_ptr<TestService> svc_;
  std::string user_, cookie_;
};

// Names the instances after the parameter, so a failure report shows which database it ran on.
INSTANTIATE_TEST_SUITE_P(Databases, WrongTypes, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PostgreSQL" : "SQLite"; });

// First builds real records: a preset, an organisation, a permission template, a project, a
// meeting type, a meeting and one item. The refused requests then reach routes with existing ids.
// Next each wrong-typed case is sent, and finally the stored data is checked for changes.
TEST_P(WrongTypes, AMemberOfTheWrongTypeIsA400NamingIt) {
  // A valid preset body that with() varies one member at a time. Storing it first gives the PATCH
  // case a real id and the final check a name to compare.
  const json::object view{{"tableKey", "claims"}, {"name", "Open"}, {"scope", "user"}, {"config", json::object{}}};
  auto stored = send("POST", "/api/data-table-presets", view);
  ASSERT_EQ(stored.status, 200) << stored.body;
  const auto view_path = "/api/data-table-presets/" + std::string(stored.json().at("preset").at("id").as_string());

  // The status is not checked here. If organisationId is missing from the reply, .at throws and
  // the test fails.
  auto org = std::string(send("POST", "/api/organisations", {{"name", "Typed Builders"}, {"countryCode", "AU"}})
                             .json().at("organisationId").as_string());
  // This "Site lead" template is the target of the PUT and PATCH cases. The final count expects
  // exactly one with this name, so none of them may rename or duplicate it.
  auto role = send("POST", "/api/permissions/template/organisation", {{"organisationId", org}, {"name", "Site lead"}});
  ASSERT_EQ(role.status, 200) << role.body;
  const auto role_path = "/api/permissions/template/" + std::string(role.json().at("templateId").as_string());
  // Valid apart from the varied member. "Estimator" must never appear among the templates
  // afterwards, which shows no POST case stored one.
  const json::object role_body{{"organisationId", org}, {"name", "Estimator"}};
  auto made = send("POST", "/api/add-project", {{"organisationId", org}, {"name", "Typed Tower"}});
  ASSERT_EQ(made.status, 200) << made.body;
  auto project = std::string(made.json().at("projectId").as_string());
  // A valid multipart upload request. Each file case replaces one member, for example fileSize
  // sent as the text "10".
  const json::object upload{{"key", "projects/" + project + "/documents/plan.pdf"},
                            {"organisationId", org},
                            {"projectId", project},
                            {"fileSize", 10},
                            {"partCount", 1}};
  // A meeting with one item, of an organisation's meeting type.
  const auto types_path = "/api/organisation/" + org + "/tools/meetings/meeting-types";
  // The meeting type's id feeds both the template path and the new meeting.
  auto type = send("POST", types_path, {{"name", "Site Meeting"}, {"prefix", "SM"}});
  ASSERT_EQ(type.status, 200) << type.body;
  const auto type_id = std::string(type.json().at("data").at("id").as_string());
  const auto template_path = "/api/organisation/" + org + "/tools/meetings/" + type_id + "/template";
  const auto meetings = "/api/meetings/" + org + "/" + project;
  auto meeting = send("POST", meetings, {{"meetingTypeId", type_id}, {"title", "Pour"}, {"meetingDate", "2026-03-16"}});
  ASSERT_EQ(meeting.status, 200) << meeting.body;
  const auto meeting_path = meetings + "/" + std::string(meeting.json().at("data").at("id").as_string());
  // The item is created with only a description. The final check expects its status to stay "open"
  // after the refused PATCH.
  auto item = send("POST", meeting_path + "/items", {{"description", "Confirm crane hire"}});
  ASSERT_EQ(item.status, 200) << item.body;
  const auto item_id = std::string(item.json().at("id").as_string());
  const auto item_path = meeting_path + "/items/" + item_id;
  // A reference body shared by comment files, item attachments, meeting attachments and sign-in
  // photos.
  const json::object drawing{{"referenceType", "drawing"}, {"referenceId", "A-101"}, {"fileName", "A-101.pdf"}};
  // A valid signup body. The final check expects no user with this email, since every signup case
  // must be refused.
  const json::object signup{{"email", "newcomer@example.com"}, {"password", "Str0ng!pass"}};

  // field is the error key the reply must carry. Nested members are keyed by a dotted path with
  // list indices, such as "permissions.0.id".
  struct Case {
    std::string method, path;
    json::object body;
    std::string field, message;
  };
  // Takes the body by value, so the shared base object stays unchanged. It sets or overwrites one
  // member: with(view, "name", 12) yields the view with name as the number 12 and its other
  // members as they were.
  auto with = [](json::object body, const char* key, json::value v) {
    body[key] = std::move(v);
    return body;
  };
  // Most cases differ from a valid body only in the member under test. The expected message is the
  // first one listed under that member's key.
  const std::vector<Case> cases = {
      {"POST", "/api/data-table-presets", with(view, "name", 12), "name", "The name must be text"},
      {"POST", "/api/data-table-presets", with(view, "tableKey", json::array{"claims"}), "tableKey", "The table must be text"},
      {"POST", "/api/data-table-presets", with(view, "scope", true), "scope", "Scope must be text"},
      {"POST", "/api/data-table-presets", with(view, "organisationId", 7), "organisationId", "Organisation must be text"},
      {"POST", "/api/data-table-presets", with(view, "projectId", json::object{}), "projectId", "Project must be text"},
      {"PATCH", view_path, {{"name", false}}, "name", "The name must be text"},
      {"POST", "/api/permissions/template/organisation", with(role_body, "name", 5), "name", "Template name must be text"},
      {"POST", "/api/permissions/template/organisation", with(role_body, "organisationId", 5), "organisationId",
       "Organisation must be text"},
      {"POST", "/api/permissions/template/organisation", with(role_body, "permissions", "all"), "permissions",
       "Permissions must be a list"},
      {"POST", "/api/permissions/template/organisation", with(role_body, "description", json::array{}), "description",
       "Description must be text"},
      {"PUT", role_path, {{"name", "Site lead"}, {"icon", 3}}, "icon", "Icon must be text"},
      {"PATCH", role_path, {{"name", json::array{"Boss"}}}, "name", "Template name must be text"},
      {"PUT", role_path, {{"name", "Site lead"}, {"permissions", json::array{json::object{{"id", 5}}}}}, "permissions.0.id",
       "Permission must be text"},
      {"PUT", role_path, {{"name", "Site lead"}, {"permissions", json::array{"can_manage_permissions"}}}, "permissions.0",
       "A permission must be an object"},
      {"POST", "/api/permissions/template/organisation",
       with(role_body, "permissions", json::array{json::object{{"id", "can_manage_permissions"}, {"value", "yes"}}}),
       "permissions.0.value", "Permission value must be true or false"},
      {"PUT", "/api/permissions/organisation/user-template", {{"organisationId", org}, {"organisationUserId", 9}},
       "organisationUserId", "Member must be text"},
      {"PUT", "/api/permissions/project/user-template", {{"projectId", 1}, {"userId", "x"}}, "projectId",
       "Project must be text"},
      {"POST", "/api/settings/preferences/language", {{"language", 3}}, "language", "Language must be text"},
      {"POST", "/api/settings/preferences/communication",
       {{"transactionalEmails", true}, {"securityEmails", true}, {"marketingEmails", "yes"}, {"newsletterEmails", false},
        {"productUpdates", false}},
       "marketingEmails", "Marketing emails must be true or false"},
      {"POST", "/api/onboarding/profile", {{"firstName", 5}, {"lastName", "Nguyen"}}, "firstName", "First name must be text"},
      {"POST", "/api/organisations", {{"name", 5}, {"countryCode", "AU"}}, "name", "Organisation name must be text"},
      {"POST", "/api/organisations", {{"name", "Delta Works"}, {"address", "12 Main St"}}, "address",
       "Address must be an object"},
      {"POST", "/api/organisations", {{"name", "Delta Works"}, {"address", {{"city", 3}}}}, "address.city",
       "City must be text"},
      {"POST", "/api/add-project", {{"organisationId", org}, {"name", json::array{}}}, "name", "Project name must be text"},
      {"POST", "/api/onboarding/profile", {{"firstName", "Anh"}, {"lastName", "Nguyen"}, {"completed", "yes"}}, "completed",
       "Completed must be true or false"},
      {"POST", "/api/settings/profile/organisation/set-active", {{"organisationId", json::array{org}}}, "organisationId",
       "Organisation must be text"},
      {"POST", "/api/directory/distribution-groups", {{"organisationId", 5}, {"projectId", project}, {"name", "Engineers"}},
       "organisationId", "Organisation must be text"},
      {"POST", "/api/directory/distribution-groups",
       {{"organisationId", org}, {"projectId", json::array{project}}, {"name", "Engineers"}}, "projectId",
       "Project must be text"},
      {"POST", "/api/feedback", {{"email", "typed@example.com"}, {"subject", 5}, {"message", "Works well"}}, "subject",
       "Subject must be text"},
      {"POST", "/api/support", {{"email", json::array{"typed@example.com"}}, {"subject", "Help"}, {"message", "Hi"}},
       "email", "Email must be text"},
      // Signing in: a member of another type is refused by name, never read as blank.
      {"POST", "/api/auth/signup", with(signup, "password", 12345678), "password", "Password must be text"},
      {"POST", "/api/auth/signup", with(signup, "email", json::array{"newcomer@example.com"}), "email",
       "Email must be text"},
      {"POST", "/api/auth/signup", with(signup, "returnTo", json::object{}), "returnTo", "Return page must be text"},
      {"POST", "/api/auth/login", {{"email", "typed@example.com"}, {"password", true}}, "password",
       "Password must be text"},
      {"POST", "/api/auth/send-otp", {{"email", 7}}, "email", "Email must be text"},
      {"POST", "/api/auth/verify-email", {{"email", "typed@example.com"}, {"token", 123456}}, "token",
       "Verification code must be text"},
      {"POST", "/api/auth/reset-password", {{"email", json::object{}}}, "email", "Email must be text"},
      {"POST", "/api/auth/reset-password/confirm",
       {{"token", "abc"}, {"password", "Str0ngpass"}, {"confirmPassword", json::array{"Str0ngpass"}}}, "confirmPassword",
       "Confirm password must be text"},
      {"POST", "/api/auth/exchange-token", {{"token", 42}}, "token", "Sign-in link must be text"},
      {"POST", "/api/auth/change-password/verify", {{"password", "Str0ng!pass"}, {"otp", 123456}}, "otp",
       "Verification code must be text"},
      {"POST", "/api/settings/timezone", {{"timezone", 10}}, "timezone", "Time zone must be text"},
      // Files: members named as sent.
      {"POST", "/api/files/presigned-multipart-url", with(upload, "fileSize", "10"), "fileSize",
       "fileSize must be a whole number."},
      {"POST", "/api/files/presigned-multipart-url", with(upload, "partCount", 1.5), "partCount",
       "partCount must be a whole number."},
      {"POST", "/api/files/presigned-multipart-url", with(upload, "key", 5), "key", "key must be text."},
      {"POST", "/api/files/presigned-multipart-url", with(upload, "projectId", json::array{project}), "projectId",
       "projectId must be text."},
      {"POST", "/api/files/complete-multipart-upload", {{"uploadId", 5}, {"key", "k"}}, "uploadId",
       "uploadId must be text."},
      {"POST", "/api/files/complete-multipart-upload", {{"uploadId", "u"}, {"key", "k"}, {"parts", "all"}}, "parts",
       "parts must be a list."},
      {"POST", "/api/files/abort-multipart-upload", {{"uploadId", json::array{}}}, "uploadId", "uploadId must be text."},
      {"POST", "/api/files/personal-presigned-url", {{"key", 1}}, "key", "key must be text."},
      {"POST", "/api/project/" + org + "/" + project + "/resolve-references", {{"references", "all"}}, "references",
       "references must be a list."},
      // Meetings: the agenda, attachments, templates and switching types on.
      {"PATCH", meeting_path + "/items", {{"itemId", 5}, {"status", "closed"}}, "itemId", "Item must be text"},
      {"DELETE", meeting_path + "/items", {{"itemId", json::array{item_id}}}, "itemId", "Item must be text"},
      {"POST", item_path + "/comments", {{"content", 12}}, "content", "Comment must be text"},
      {"POST", item_path + "/comments", {{"content", "Booked"}, {"files", "A-101.pdf"}}, "files", "Files must be a list"},
      {"POST", item_path + "/comments", {{"content", "Booked"}, {"files", json::array{"A-101.pdf"}}}, "files.0",
       "A file must be an object"},
      {"POST", item_path + "/comments", {{"content", "Booked"}, {"files", json::array{with(drawing, "referenceId", 101)}}},
       "files.0.referenceId", "Reference must be text"},
      {"DELETE", item_path + "/comments", {{"commentId", 3}}, "commentId", "Comment must be text"},
      {"POST", item_path + "/attachments", with(drawing, "referenceType", json::array{"drawing"}), "referenceType",
       "Reference type must be text"},
      {"DELETE", item_path + "/attachments", {{"attachmentId", 4}}, "attachmentId", "Attachment must be text"},
      {"POST", meeting_path + "/attachments", with(drawing, "kind", true), "kind", "Kind must be text"},
      {"POST", meeting_path + "/attachments", with(drawing, "fileName", 9), "fileName", "File name must be text"},
      {"POST", meeting_path + "/attachments", with(drawing, "fileSize", "10"), "fileSize", "File size must be a whole number"},
      {"POST", meeting_path + "/attachments", with(drawing, "contentType", json::object{}), "contentType",
       "Content type must be text"},
      {"PATCH", meeting_path + "/attachments", {{"attachmentId", "a"}, {"carryForward", "yes"}}, "carryForward",
       "Carry forward must be true or false"},
      {"DELETE", meeting_path + "/attachments", {{"id", 5}}, "id", "Attachment must be text"},
      {"POST", meeting_path + "/sign-in-photos", with(drawing, "fileKey", 5), "fileKey", "File key must be text"},
      {"DELETE", meeting_path + "/sign-in-photos", {{"attachmentId", json::array{}}}, "attachmentId",
       "Attachment must be text"},
      {"POST", template_path, {{"name", 5}}, "name", "Name must be text"},
      {"POST", template_path, {{"sections", "Safety"}}, "sections", "Sections must be a list"},
      {"POST", template_path, {{"sections", json::array{"Safety"}}}, "sections.0", "A section must be an object"},
      {"POST", template_path, {{"sections", json::array{json::object{{"id", "s1"}, {"name", 7}}}}}, "sections.0.name",
       "Section name must be text"},
      {"POST", template_path, {{"sections", json::array{json::object{{"id", "s1"}, {"name", "Safety"}, {"sortOrder", 1}}}}},
       "sections.0.sortOrder", "Sort order must be text"},
      {"POST", "/api/projects/" + project + "/meetings/settings/meeting-types/activate", {{"itemId", 5}, {"isActive", false}},
       "itemId", "Meeting type must be text"},
  };
  // All cases run in order against the same service, so anything a case wrongly stored could
  // affect later cases. ASSERT stops at the first wrong status and prints that request's method,
  // path and reply.
  for (const auto& c : cases) {
    auto r = send(c.method, c.path, c.body);
    ASSERT_EQ(r.status, 400) << c.method << " " << c.path << " " << c.field << ": " << r.body;
    auto reply = r.json();
    // The reply must carry form.errors keyed by the member. .at throws if the key is absent, so a
    // 400 that names a different member also fails.
    const auto& messages = reply.at("form").at("errors").at(c.field).as_array();
    ASSERT_FALSE(messages.empty()) << c.field;
    // Only the first message is compared, so further messages for the same member are allowed.
    EXPECT_EQ(messages[0], c.message.c_str()) << c.method << " " << c.path;
  }
  // Nothing was stored by the refused requests, and the view kept its name.
  auto list = svc_->call({.method = "GET", .path = "/api/data-table-presets?tableKey=claims", .headers = {cookie_}});
  auto listed = list.json();
  const auto& presets = listed.at("presets").as_array();
  ASSERT_EQ(presets.size(), 1u) << list.body;
  EXPECT_EQ(presets[0].at("name"), "Open");
  auto roles = svc_->call({.method = "GET", .path = "/api/organisation/" + org + "/permissions", .headers = {cookie_}});
  auto roles_json = roles.json();
  std::vector<std::string> names;
  // Only names are collected and counted below, so other templates in the list do not affect the
  // check.
  for (const auto& t : roles_json.at("templates").as_array()) names.push_back(std::string(t.at("name").as_string()));
  EXPECT_EQ(std::count(names.begin(), names.end(), "Site lead"), 1) << roles.body;
  EXPECT_EQ(std::count(names.begin(), names.end(), "Estimator"), 0) << roles.body;
  // Includes the user's own organisations. Both refused "Delta Works" creations must leave this
  // search empty.
  auto found = svc_->call(
      {.method = "GET", .path = "/api/organisations/search?name=Delta&includeUserOrgs=true", .headers = {cookie_}});
  EXPECT_TRUE(found.json().at("organisations").as_array().empty()) << found.body;
  // No account was made, no time zone stored and no upload started.
  auto& db = *svc_->app().db;
  // query_one's result tests false when no row matches.
  EXPECT_FALSE(db.query_one("SELECT id FROM users WHERE email = $1", {"newcomer@example.com"}));
  // The user row exists from SetUp, so the dereference is valid. Its timezone must still be null
  // after the refused timezone case.
  EXPECT_TRUE(db.query_one("SELECT timezone FROM users WHERE id = $1", {user_})->is_null("timezone"));
  // No multipart upload row may exist from any of the file cases.
  EXPECT_FALSE(db.query_one("SELECT id FROM multipart_uploads", {}));
  // No group made, no message sent.
  EXPECT_FALSE(db.query_one("SELECT id FROM distribution_groups", {}));
  // The refused feedback and support requests must leave no user messages.
  EXPECT_FALSE(db.query_one("SELECT id FROM user_messages", {}));
  // The meeting kept its item, open and uncommented; no attachment, template or switch was stored.
  auto kept = db.query_one("SELECT status FROM meeting_items WHERE id = $1", {item_id});
  // ASSERT, because kept is dereferenced on the next line.
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text("status"), "open");
  EXPECT_FALSE(db.query_one("SELECT id FROM meeting_item_comments", {}));
  EXPECT_FALSE(db.query_one("SELECT id FROM meeting_attachments", {}));
  // The template POSTs must leave the type's template_sections null.
  EXPECT_TRUE(db.query_one("SELECT template_sections FROM meeting_types WHERE id = $1", {type_id})->is_null("template_sections"));
  // The refused activation must not create any activation row.
  EXPECT_FALSE(db.query_one("SELECT is_active FROM meeting_type_activations", {}));
}

}  // namespace
