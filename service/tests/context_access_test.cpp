// Organisations, projects and permissions through the real router and a real SQLite database:
// nobody reaches another organisation's layouts, search, settings or templates; a partner
// organisation sees a project as a guest; permission maps follow templates.
#include "app.hpp"
#include "context/business_number.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <cctype>
#include <map>
#include <gtest/gtest.h>

namespace json = boost::json;
using namespace vanoku;

namespace {

// Each case runs on SQLite and, when the test cluster is up, on PostgreSQL.
class ContextAccess : public vanoku::testing::RouterTest {};

// The boolean parameter picks the database for each case, and vanoku::testing::database_name turns
// it into the label that appears in each test's name.
INSTANTIATE_TEST_SUITE_P(Databases, ContextAccess, ::testing::Values(false, true), vanoku::testing::database_name);

// User b builds an organisation and project of its own. User a then tries each read and write
// aimed at them. Every attempt must fail with success false, while b's own reads succeed.
TEST_P(ContextAccess, AMemberOfOneOrganisationReachesNothingOfAnother) {
  auto a = user("a@example.com"), b = user("b@example.com");
  auto org_a = organisation(a, "Alpha Builders"), org_b = organisation(b, "Beta Builders");
  project(a, org_a, "Alpha Tower");
  auto prj_b = project(b, org_b, "Beta Bridge");
  // Reads b's permission templates as b and keeps the first template's id. Later cases aim at it
  // as org_b's owner template, the one the third test shows cannot be renamed or deleted.
  auto owner_b = std::string(get("/api/organisation/" + org_b + "/permissions", b).body.at("templates").as_array()[0]
                                 .as_object().at("id").as_string());

  // One request per case: the method, the target path with any query, and a JSON body that only
  // the write methods send.
  struct Case {
    http::Method method;
    std::string target;
    json::object body;
  };
  // Some paths name org_b directly, and others pair a's own org_a with b's project. So neither a
  // foreign organisation id nor a foreign project under one's own organisation gets through.
  const std::vector<Case> cases = {
      {http::Method::get, "/api/organisation/" + org_b + "/layout", {}},
      {http::Method::get, "/api/project/" + org_b + "/" + prj_b + "/layout", {}},
      {http::Method::get, "/api/project/" + org_a + "/" + prj_b + "/layout", {}},
      {http::Method::get, "/api/project/" + org_b + "/" + prj_b + "/badge-counts", {}},
      {http::Method::get, "/api/organisation/" + org_b + "/permissions", {}},
      {http::Method::get, "/api/project/" + org_b + "/" + prj_b + "/permissions", {}},
      {http::Method::get, "/api/permissions/template/" + owner_b + "/permissions", {}},
      {http::Method::get, "/api/search?q=beta&organisationId=" + org_b, {}},
      {http::Method::get, "/api/search?q=beta&organisationId=" + org_b + "&projectId=" + prj_b, {}},
      {http::Method::get, "/api/search?q=beta&organisationId=" + org_a + "&projectId=" + prj_b, {}},
      {http::Method::post, "/api/projects/" + prj_b + "/settings/info", {{"name", "Taken Over"}}},
      {http::Method::post, "/api/projects/" + prj_b + "/activate-templates", {{"organisationId", org_b}}},
      {http::Method::post, "/api/settings/profile/organisation/set-active", {{"organisationId", org_b}}},
      {http::Method::post, "/api/add-project", {{"name", "Intruder"}, {"organisationId", org_b}}},
      {http::Method::post, "/api/permissions/template/organisation", {{"name", "Mine"}, {"organisationId", org_b}}},
      {http::Method::post, "/api/permissions/template/project", {{"name", "Mine"}, {"projectId", prj_b}}},
      {http::Method::patch, "/api/permissions/template/" + owner_b, {{"name", "Renamed"}}},
      {http::Method::del, "/api/permissions/template/" + owner_b, {}},
      {http::Method::put, "/api/permissions/organisation/user-template",
       {{"organisationId", org_b}, {"organisationUserId", "x"}, {"templateId", nullptr}}},
      {http::Method::put, "/api/permissions/project/user-template", {{"projectId", prj_b}, {"userId", "x"}}},
  };
  for (const auto& c : cases) {
    // GET and DELETE go out with a null body pointer, and every other method passes the case's
    // body by address. The const reference c keeps that body alive for the whole call.
    auto r = call(c.method, c.target, a, c.method == http::Method::get || c.method == http::Method::del ? nullptr : &c.body);
    // Either status passes, so the check holds whether a route reports the resource as missing or
    // as forbidden.
    EXPECT_TRUE(r.status == 403 || r.status == 404) << c.target << " answered " << r.status;
    EXPECT_EQ(r.body.at("success"), false) << c.target;
  }
  // The owner reaches every one of the reads.
  for (const auto& c : cases)
    if (c.method == http::Method::get && c.target.find(org_a) == std::string::npos)
      EXPECT_EQ(get(c.target, b).status, 200) << c.target;
  // The header lists only the user's own organisations and projects.
  auto header = get("/api/layout", a).body.at("header").as_object();
  // Exactly one organisation and one project, Alpha Tower, so nothing belonging to b reaches a's
  // header.
  ASSERT_EQ(header.at("organisations").as_array().size(), 1u);
  ASSERT_EQ(header.at("projects").as_array().size(), 1u);
  EXPECT_EQ(header.at("projects").as_array()[0].at("name"), "Alpha Tower");
}

// The partner's member joins the host's project through rows written straight into the database.
// It then opens the project only through its own organisation's path.
TEST_P(ContextAccess, APartnerOrganisationSeesTheProjectAsAGuestThroughItsOwnAddress) {
  std::string partner_id;
  // partner_id is filled through the out-parameter because the raw inserts below need the user id
  // itself.
  auto host = user("host@example.com"), partner = user("partner@example.com", &partner_id);
  auto org_h = organisation(host, "Host Constructions"), org_p = organisation(partner, "Partner Electrical");
  // The fourth argument sets the project value, which the layout later returns as the number
  // 1250000.5.
  auto prj = project(host, org_h, "Hospital", "1250000.50");
  // The partner organisation is invited into the project and its member joins through it.
  auto membership = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1", {partner_id})->text("id");
  // The membership query above finds one row, because the partner has made only org_p. That
  // membership id becomes organisation_user_id in the project_members row below.
  app_->db->exec("INSERT INTO project_organisations (id, project_id, organisation_id, date_joined) VALUES ($1, $2, $3, $4)",
                 {core::new_id(), prj, org_p, core::now_text()});
  // The host defines a project template with three permissions, and the templateId it returns is
  // attached to the partner's project_members row.
  auto tmpl = post("/api/permissions/template/project", host,
                   {{"name", "Electrician"}, {"projectId", prj}, {"organisationId", org_h},
                    {"permissions", json::array{json::object{{"id", "p_can_view_documents"}, {"value", true}},
                                                json::object{{"id", "p_can_view_mail"}, {"value", true}},
                                                json::object{{"id", "p_can_send_mail"}, {"value", true}}}}});
  ASSERT_EQ(tmpl.status, 200) << json::serialize(tmpl.body);
  app_->db->exec("INSERT INTO project_members (id, project_id, user_id, organisation_user_id, role, "
                 "project_permission_template_id, created_at) VALUES ($1, $2, $3, $4, 'member', $5, $6)",
                 {core::new_id(), prj, partner_id, membership, std::string(tmpl.body.at("templateId").as_string()),
                  core::now_text()});

  auto layout = get("/api/project/" + org_p + "/" + prj + "/layout", partner);
  ASSERT_EQ(layout.status, 200) << json::serialize(layout.body);
  EXPECT_EQ(layout.body.at("isHostOrganisation"), false);
  // Ids lose their "p_" prefix and are grouped by area. p_can_view_mail and p_can_send_mail,
  // granted in that order, come back under "mail" as can_send_mail then can_view_mail, so the
  // names within a group are sorted.
  EXPECT_EQ(json::serialize(layout.body.at("projectPermissions")),
            R"({"documents":["can_view_documents"],"mail":["can_send_mail","can_view_mail"]})");
  EXPECT_EQ(layout.body.at("project").at("projectValue").as_double(), 1250000.5);
  // Not through the host's address, and no host-only settings.
  EXPECT_EQ(get("/api/project/" + org_h + "/" + prj + "/layout", partner).status, 404);
  // The host's organisation path gives the partner 404 above, as if the project were not there.
  // Host-only settings refuse it with 403, even though it can open the project.
  EXPECT_EQ(post("/api/projects/" + prj + "/settings/info", partner, {{"name", "Renamed"}}).status, 403);
  // The host's owner holds everything.
  auto host_layout = get("/api/project/" + org_h + "/" + prj + "/layout", host);
  EXPECT_EQ(host_layout.body.at("isHostOrganisation"), true);
  // The host owner holds more than five contracts permissions, against the three document and mail
  // rights the partner was given.
  EXPECT_GT(host_layout.body.at("projectPermissions").at("contracts").as_array().size(), 5u);
}

TEST_P(ContextAccess, TheOwnerTemplateIsNeitherRenamedNorDeletedAndNamesAreBounded) {
  auto a = user("owner@example.com");
  auto org = organisation(a, "Owner Test Pty Ltd");
  // The first template listed for a new organisation is treated as its owner template. Both PATCH
  // and DELETE on it answer 403.
  auto owner = std::string(
      get("/api/organisation/" + org + "/permissions", a).body.at("templates").as_array()[0].at("id").as_string());
  const json::object boss{{"name", "Boss"}};
  EXPECT_EQ(call(http::Method::patch, "/api/permissions/template/" + owner, a, &boss).status, 403);
  EXPECT_EQ(call(http::Method::del, "/api/permissions/template/" + owner, a).status, 403);
  // A 50-character name is refused and a 49-character name is accepted, so the limit is strictly
  // below 50.
  auto too_long = post("/api/add-project", a, {{"name", std::string(50, 'x')}, {"organisationId", org}});
  EXPECT_EQ(too_long.status, 400);
  EXPECT_EQ(too_long.body.at("form").at("errors").at("name").as_array()[0], "Project name must be less than 50 characters.");
  EXPECT_EQ(post("/api/add-project", a, {{"name", std::string(49, 'x')}, {"organisationId", org}}).status, 200);
  // Characters are counted, not bytes: 49 three-byte characters are a valid name, 50 are not.
  std::string cjk_49;
  for (int i = 0; i < 49; ++i) cjk_49 += "\xE5\xBB\xBA";  // 建
  EXPECT_EQ(post("/api/add-project", a, {{"name", cjk_49}, {"organisationId", org}}).status, 200);
  EXPECT_EQ(post("/api/add-project", a, {{"name", cjk_49 + "\xE5\xBB\xBA"}, {"organisationId", org}}).status, 400);
  // The same name and business number again is a conflict.
  EXPECT_EQ(post("/api/organisations", a, {{"name", "owner test pty ltd"}}).status, 409);
}

// Descriptions from both scopes go into one map keyed by name. If a name appears in both, the
// project description is kept, because that scope is read last.
TEST_P(ContextAccess, PermissionLabelsReadAsSentences) {
  auto a = user("labels@example.com");
  std::map<std::string, std::string> labels;
  for (const char* scope : {"organisation", "project"}) {
    auto reply = get(std::string("/api/permissions/") + scope, a);  // held: the loop walks into it
    ASSERT_EQ(reply.status, 200) << reply.raw;
    for (const auto& p : reply.body.at("permissions").as_array())
      labels[std::string(p.at("name").as_string())] = std::string(p.at("description").as_string());
  }
  EXPECT_EQ(labels.at("can_create_ai_chat"), "Create AI chat");
  EXPECT_EQ(labels.at("can_view_sds"), "View safety data sheets");
  for (const auto& [name, label] : labels) {
    ASSERT_FALSE(label.empty()) << name;
    // The first character is cast to unsigned char because std::isupper is undefined for negative
    // values, which bytes above 0x7F produce where char is signed.
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(label[0]))) << name << ": " << label;
    // The appended space lets " ai " match when "ai" is the last word. The other three have no
    // trailing space, so they catch any word that starts with them in lower case.
    for (const char* lowered : {" ai ", " sds", " pdf", " rfi"}) EXPECT_EQ((label + " ").find(lowered), std::string::npos) << name << ": " << label;
  }
}

// The app first runs with no register URL. It is then rebuilt pointing at a register route served
// inside the test, and only the rebuilt app can return a match.
TEST_P(ContextAccess, BusinessNumbersAreLookedUpInTheConfiguredRegisterOnly) {
  auto a = user("verify@example.com");
  const json::object abn{{"countryCode", "AU"}, {"identifier", "51 824 753 556"}, {"nameForComparison", "Acme"}};
  // No register configured: a readable failure, never a made-up match.
  auto none = post("/api/business-verify", a, abn);
  // 503, with a message telling the user that creation can still go ahead.
  EXPECT_EQ(none.status, 503);
  EXPECT_EQ(none.body.at("error"), "Verification failed. You can still create the organisation.");
  // This number differs from the valid one only in its last digit. It is refused with 400 even
  // though no register is configured, so the format check comes first.
  EXPECT_EQ(post("/api/business-verify", a, {{"countryCode", "AU"}, {"identifier", "51 824 753 557"}}).status, 400);

  // A register (a stand-in service on loopback) that knows one number.
  std::string asked;
  // The route writes the country and identifier it was asked for into asked, which the test reads
  // after the call. Only the digits-only identifier gets a 200 with entity data.
  vanoku::testing::TestService registry({.routes = [&asked](App& app) {
    app.router.get("/register", [&asked](http::Request& req) {
      asked = req.query("country").value_or("") + ":" + req.query("identifier").value_or("");
      if (req.query("identifier") != "51824753556") return http::Response::json(404, json::object{});
      return http::Response::json(200, json::object{{"entityName", "ACME CONSTRUCTIONS PTY LTD"},
                                                    {"businessNames", json::array{"Acme Builders"}},
                                                    {"status", "Active"}});
    });
  }});
  // The old app is destroyed before the new one is built with the register URL. A fresh user is
  // then signed up through the rebuilt app instead of reusing the earlier cookie.
  app_.reset();
  app_ = make_app(settings({"--business-register-url", registry.origin() + "/register"}));
  a = user("verify2@example.com");
  auto found = post("/api/business-verify", a, abn);
  ASSERT_EQ(found.status, 200) << json::serialize(found.body);
  // The register receives the identifier without spaces, the normalised form that the format check
  // below produces.
  EXPECT_EQ(asked, "AU:51824753556");
  EXPECT_EQ(found.body.at("entityName"), "ACME CONSTRUCTIONS PTY LTD");
  EXPECT_EQ(found.body.at("businessNames").as_array()[0], "Acme Builders");
  EXPECT_EQ(found.body.at("identifier"), "51824753556");
  // An NZ number that the format test below accepts still gets 503 from the rebuilt app.
  EXPECT_EQ(post("/api/business-verify", a, {{"countryCode", "NZ"}, {"identifier", "9429041535196"}}).status, 503);
}

// A plain TEST with no database parameter, calling the checker directly.
TEST(BusinessNumbers, AreCheckedByTheCountrysFormat) {
  struct Case {
    const char* country;
    const char* input;
    bool valid;
    const char* normalised;
  };
  // Spaces, dashes and dots are dropped and GB letters are upper-cased. A changed final digit or a
  // wrong length makes the input invalid.
  const Case cases[] = {
      {"AU", "51 824 753 556", true, "51824753556"},
      {"AU", "51-824.753 556", true, "51824753556"},
      {"AU", "51 824 753 557", false, ""},
      {"AU", "5182475355", false, ""},
      {"NZ", "9429 041 535 196", true, "9429041535196"},
      {"NZ", "9429041535194", false, ""},
      {"GB", "sc123456", true, "SC123456"},
      {"GB", "SC12345", false, ""},
      {"US", "12-3456789", true, "123456789"},
      {"US", "1", false, ""},
  };
  for (const auto& c : cases) {
    auto r = context::check_business_number(c.country, c.input);
    EXPECT_EQ(r.valid, c.valid) << c.country << " " << c.input;
    // normalised is compared only for valid inputs, because invalid ones expect an empty string
    // that is never checked.
    if (c.valid) EXPECT_EQ(r.normalised, c.normalised);
  }
}

}  // namespace
