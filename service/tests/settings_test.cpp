// The settings of organisations and projects, on SQLite and PostgreSQL: who may change what, the
// administrators, archiving a project for good, the review of applications to join, the project's
// time zone in its meetings' calendar files, and business numbers without an outside register.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <tuple>
#include <vector>

#include "app.hpp"
#include "tests/support.hpp"

namespace vanoku::testing {
namespace {

namespace json = boost::json;
using http::Method;

// Tests the organisation and project settings endpoints on both databases: who may change what,
// administrator lists, archiving, form validation, business-number verification, join
// applications, and time zones in meeting calendar files. The Settings fixture builds one
// organisation with its owner and a project. It adds a plain member, a lead made project
// administrator, and a stranger who owns another organisation, and every test starts from that
// state. The RouterTest helpers get, post, put, del and call take a caller's cookie and return
// status, parsed body and raw text. The suite runs once for each value of the boolean parameter.
class Settings : public RouterTest {
 protected:
  // RouterTest::SetUp may skip the test. In that case nothing is built, so the fixture's requests
  // never run.
  void SetUp() override {
    RouterTest::SetUp();
    if (IsSkipped()) return;
    // user returns the caller's cookie, which every request helper takes, and writes the user id
    // through the pointer.
    owner_ = user("owner@example.com", &owner_id_);
    org_ = organisation(owner_, "Harbour Builders");
    project_ = project(owner_, org_, "Quay Tower");
    // The membership id written out here is what the administrator endpoints take as
    // organisationUserId.
    member_ = project_person("member@example.com", org_, project_, nullptr, &member_membership_);
    // A project administrator who is a plain member of the organisation.
    lead_ = project_person("lead@example.com", org_, project_, nullptr, &lead_membership_);
    // The lead becomes project administrator through the endpoint itself. Every later test relies
    // on this call having returned 200.
    EXPECT_EQ(post("/api/projects/admins", owner_, {{"projectId", project_}, {"organisationUserId", lead_membership_}}).status, 200);
    // The stranger belongs to a different organisation, so refusals to them test membership, not
    // just role.
    stranger_ = user("stranger@example.com");
    organisation(stranger_, "Elsewhere");
  }

  // This read path uses singular "project" and carries the organisation id. The change endpoints
  // use plural "projects" and only the project id.
  std::string settings_of_project() { return "/api/project/" + org_ + "/" + project_ + "/settings"; }

  std::string owner_, owner_id_, org_, project_, member_, member_membership_, lead_, lead_membership_, stranger_;
};

INSTANTIATE_TEST_SUITE_P(Databases, Settings, ::testing::Values(false, true), database_name);

TEST_P(Settings, EachChangeIsRefusedToThoseWhoMayNotMakeIt) {
  struct Case {
    const char* who;
    Method method;
    std::string target;
    json::object body;
    int member, lead, stranger, owner;  // the expected status for each caller
  };
  const std::string org_settings = "/api/organisations/" + org_ + "/settings";
  const std::string prj_settings = "/api/projects/" + project_ + "/settings";
  // The person the administrators' cases name.
  std::string clerk_membership;
  // The clerk is a fresh member, named by the administrator cases so that the owner's additions do
  // not touch the member or the lead.
  project_person("clerk@example.com", org_, project_, nullptr, &clerk_membership);
  // The stranger always gets 404, while the member gets 403. Project changes are open to the lead
  // and the owner, organisation changes only to the owner. The applications case expects 404 even
  // from the owner, since no application has the id "none".
  std::vector<Case> cases{
      {"organisation information", Method::post, org_settings + "/info", {{"name", "Harbour Build Co"}}, 403, 403, 404, 200},
      {"organisation office", Method::post, org_settings + "/address", {{"name", "Head Office"}, {"city", "Sydney"}}, 403, 403, 404, 200},
      {"mail prefix", Method::put, "/api/organisations/" + org_ + "/mail-prefix", {{"mailPrefix", "hb"}}, 403, 403, 404, 200},
      {"organisation administrator", Method::post, "/api/organisations/admins",
       {{"organisationId", org_}, {"organisationUserId", clerk_membership}}, 403, 403, 404, 200},
      {"project information", Method::post, prj_settings + "/info", {{"name", "Quay Tower Stage 2"}}, 403, 200, 404, 200},
      {"project address", Method::post, prj_settings + "/address", {{"city", "Sydney"}, {"projectTimeZone", "Australia/Sydney"}},
       403, 200, 404, 200},
      {"project administrator", Method::post, "/api/projects/admins",
       {{"projectId", project_}, {"organisationUserId", clerk_membership}}, 403, 200, 404, 200},
      {"applications", Method::post, "/api/organisations/" + org_ + "/user-applications/reject", {{"applicationId", "none"}},
       403, 403, 404, 404},
  };
  // Callers go in order member, lead, stranger, owner, and each allowed change stays in place. For
  // project changes, the owner resends the lead's value after the lead has stored it.
  for (const auto& c : cases) {
    for (auto [cookie, expected, name] : {std::tuple{member_, c.member, "member"}, std::tuple{lead_, c.lead, "project admin"},
                                          std::tuple{stranger_, c.stranger, "stranger"}, std::tuple{owner_, c.owner, "owner"}}) {
      // call takes the method from the case, so one loop covers both the POST and the PUT
      // endpoints.
      auto r = call(c.method, c.target, cookie, &c.body);
      EXPECT_EQ(r.status, expected) << c.who << " by the " << name << ": " << r.raw;
    }
  }
  // What the refused callers sent never arrived; what was allowed did.
  auto org = get("/api/organisation/" + org_ + "/settings", owner_);
  EXPECT_EQ(org.body.at("infoFormDefaults").at("name"), "Harbour Build Co");
  // The prefix was sent as "hb" and is stored upper-cased.
  EXPECT_EQ(org.body.at("organisationMailPrefix"), "HB");
  auto admins = get("/api/organisations/admins?organisationId=" + org_, owner_).body.at("admins").as_array();
  EXPECT_EQ(admins.size(), 2u);  // the owner and the clerk
  auto prj = get(settings_of_project(), lead_);
  ASSERT_EQ(prj.status, 200) << prj.raw;
  EXPECT_EQ(prj.body.at("infoForm").at("name"), "Quay Tower Stage 2");
  EXPECT_EQ(prj.body.at("addressForm").at("projectTimeZone"), "Australia/Sydney");
  // The lead sees the project settings as administrator, while the plain member is refused the
  // page itself.
  EXPECT_TRUE(prj.body.at("isAdministrator").as_bool());
  EXPECT_EQ(get(settings_of_project(), member_).status, 403);
}

TEST_P(Settings, AdministratorsComeAndGoButTheLastOneStays) {
  auto list = [&] { return get("/api/organisations/admins?organisationId=" + org_, owner_).body.at("admins").as_array(); };
  // At the start the owner is the only organisation administrator. Removing that last one is a
  // 409, and the list stays at one.
  ASSERT_EQ(list().size(), 1u);
  auto owner_admin = std::string(list()[0].at("id").as_string());
  auto last = del("/api/organisations/admins?adminId=" + owner_admin, owner_);
  EXPECT_EQ(last.status, 409) << last.raw;
  EXPECT_EQ(list().size(), 1u);

  // A member made administrator may change the settings; removed again, no longer.
  ASSERT_EQ(post("/api/organisations/admins", owner_, {{"organisationId", org_}, {"organisationUserId", member_membership_}}).status, 200);
  // Administrator rights apply to the member's next request, with no new sign-in.
  EXPECT_EQ(post("/api/organisations/" + org_ + "/settings/info", member_, {{"name", "Renamed By Member"}}).status, 200);
  auto again = post("/api/organisations/admins", owner_, {{"organisationId", org_}, {"organisationUserId", member_membership_}});
  // Adding someone who is already an administrator is a 409 conflict, not a repeated success.
  EXPECT_EQ(again.status, 409) << again.raw;
  // The member's membership id is accepted here as adminId, and the removal succeeds.
  EXPECT_EQ(del("/api/organisations/admins?adminId=" + member_membership_, owner_).status, 200);
  EXPECT_EQ(post("/api/organisations/" + org_ + "/settings/info", member_, {{"name", "Again"}}).status, 403);
  // Another organisation's membership is not found.
  EXPECT_EQ(post("/api/organisations/admins", owner_, {{"organisationId", org_}, {"organisationUserId", "nobody"}}).status, 404);

  // Project administrators: the organisation's are listed apart and the lead among the project's own.
  auto project_admins = get("/api/projects/admins?projectId=" + project_, owner_);
  ASSERT_EQ(project_admins.status, 200) << project_admins.raw;
  // The owner is listed as the single organisation administrator, apart from projectAdmins.
  EXPECT_EQ(project_admins.body.at("organisationAdmins").as_array().size(), 1u);
  bool lead_listed = false;
  std::string lead_admin_id;
  for (const auto& a : project_admins.body.at("projectAdmins").as_array())
    if (a.at("user").at("email") == "lead@example.com") lead_listed = true, lead_admin_id = std::string(a.at("id").as_string());
  ASSERT_TRUE(lead_listed) << project_admins.raw;
  // A plain member cannot remove a project administrator, but the owner can. After that the lead
  // is refused the project change it made before.
  EXPECT_EQ(del("/api/projects/admins?adminId=" + lead_admin_id, member_).status, 403);
  EXPECT_EQ(del("/api/projects/admins?adminId=" + lead_admin_id, owner_).status, 200);
  EXPECT_EQ(post("/api/projects/" + project_ + "/settings/info", lead_, {{"name", "Lead Again"}}).status, 403);
}

TEST_P(Settings, AnArchivedProjectRefusesEveryChangeForGood) {
  // Archiving needs project administrator rights: the member is refused and the lead is allowed.
  EXPECT_EQ(post("/api/projects/" + project_ + "/archive", member_, {}).status, 403);
  auto archived = post("/api/projects/" + project_ + "/archive", lead_, {});
  ASSERT_EQ(archived.status, 200) << archived.raw;
  auto page = get(settings_of_project(), owner_);
  EXPECT_TRUE(page.body.at("archivedAt").is_string()) << page.raw;
  auto layout = get("/api/project/" + org_ + "/" + project_ + "/layout", owner_);
  // The archive mark shows both on the settings page and in the project layout.
  EXPECT_TRUE(layout.body.at("project").at("archivedAt").is_string());

  // Nothing changes any more, whoever asks, and there is no way back.
  auto type = post("/api/organisation/" + org_ + "/tools/meetings/meeting-types", owner_, {{"name", "Site"}, {"prefix", "ST"}});
  // The meeting type belongs to the organisation, so it can still be made after archiving. The
  // meeting case below needs its id.
  ASSERT_EQ(type.status, 200) << type.raw;
  struct Change {
    Method method;
    std::string target;
    json::object body;
  };
  // Archiving again is in the list, so an archived project cannot be archived anew. Meetings and
  // distribution groups under the project are refused just like its settings.
  std::vector<Change> changes{
      {Method::post, "/api/projects/" + project_ + "/settings/info", {{"name", "Revived"}}},
      {Method::post, "/api/projects/" + project_ + "/settings/address", {{"city", "Perth"}}},
      {Method::post, "/api/projects/" + project_ + "/archive", {}},
      {Method::post, "/api/projects/admins", {{"projectId", project_}, {"organisationUserId", member_membership_}}},
      {Method::post, "/api/meetings/" + org_ + "/" + project_,
       {{"meetingTypeId", type.body.at("data").at("id")}, {"title", "Pour"}, {"meetingDate", "2026-03-16"}}},
      {Method::post, "/api/directory/distribution-groups", {{"organisationId", org_}, {"projectId", project_}, {"name", "Trades"}}},
  };
  for (const auto& c : changes)
    for (const auto& cookie : {owner_, lead_}) {
      auto r = call(c.method, c.target, cookie, &c.body);
      EXPECT_EQ(r.status, 403) << http::method_name(c.method) << " " << c.target << ": " << r.raw;
    }
  page = get(settings_of_project(), owner_);
  // The stored values are still those from before archiving: the first name, no city, and no
  // meeting created.
  EXPECT_EQ(page.body.at("infoForm").at("name"), "Quay Tower");
  EXPECT_TRUE(page.body.at("addressForm").at("city").is_null());
  EXPECT_EQ(get("/api/meetings/" + org_ + "/" + project_, owner_).body.at("meetings").as_array().size(), 0u);
}

// Each case sends one bad value and names the field that must carry the error. A null message
// checks only that the field is flagged.
TEST_P(Settings, FormsRefuseBadValuesAndKeepWhatWasStored) {
  struct Case {
    std::string target;
    json::object body;
    const char* field;
    const char* message;
  };
  const std::string org_info = "/api/organisations/" + org_ + "/settings/info";
  const std::string prj_info = "/api/projects/" + project_ + "/settings/info";
  const std::string prj_address = "/api/projects/" + project_ + "/settings/address";
  // The business number differs only in its last digit from the one accepted in a later test, so
  // the check on the number alone refuses it. 501 and 21 characters are one past the 500 and 20
  // limits. 100000000000.01 is a cent over 100000000000.
  std::vector<Case> cases{
      {org_info, {{"name", " H "}}, "name", "Organisation name must be at least 2 characters."},
      {org_info, {{"name", "Harbour"}, {"businessNumber", "51 824 753 557"}}, "businessNumber", nullptr},
      {org_info, {{"name", "Harbour"}, {"description", std::string(501, 'd')}}, "description", "Description must be at most 500 characters."},
      {"/api/organisations/" + org_ + "/settings/address", {{"name", "H"}}, "name", "Office name must be at least 2 characters."},
      {prj_info, {{"projectStartDate", "2026-05-01"}, {"projectEndDate", "2026-04-30"}}, "projectEndDate",
       "End date cannot be before start date"},
      {prj_info, {{"projectValue", "-5"}}, "projectValue", "Project value must be a positive number"},
      {prj_info, {{"projectValue", "100000000000.01"}}, "projectValue", "Project value seems too high"},
      {prj_address, {{"projectTimeZone", "Mars/Olympus"}}, "projectTimeZone", "Choose a time zone from the list."},
      {prj_address, {{"projectLatitude", std::string(21, '1')}}, "projectLatitude", "Latitude must be at most 20 characters."},
  };
  for (const auto& c : cases) {
    auto r = post(c.target, owner_, c.body);
    // ASSERT stops at the first case that is not a 400, because the error lookup below needs a
    // form body.
    ASSERT_EQ(r.status, 400) << c.target << " " << json::serialize(c.body) << ": " << r.raw;
    const auto& errors = r.body.at("form").at("errors").as_object();
    ASSERT_TRUE(errors.contains(c.field)) << r.raw;
    if (c.message) {
      // Only the first error listed for the field is compared.
      EXPECT_EQ(errors.at(c.field).as_array()[0], c.message);
    }
  }
  auto org = get("/api/organisation/" + org_ + "/settings", owner_).body;
  // The refused forms left the setup values alone: the first name, no business number, no end date
  // and no time zone.
  EXPECT_EQ(org.at("infoFormDefaults").at("name"), "Harbour Builders");
  EXPECT_TRUE(org.at("infoFormDefaults").at("businessNumber").is_null());
  auto prj = get(settings_of_project(), owner_).body;
  EXPECT_TRUE(prj.at("infoForm").at("projectEndDate").is_null());
  EXPECT_TRUE(prj.at("addressForm").at("projectTimeZone").is_null());

  // A value with cents is kept exactly; an emptied mail prefix is nothing.
  ASSERT_EQ(post(prj_info, owner_, {{"projectValue", "1250000.50"}}).status, 200);
  EXPECT_EQ(get(settings_of_project(), owner_).body.at("infoForm").at("projectValue"), "1250000.50");
  ASSERT_EQ(put("/api/organisations/" + org_ + "/mail-prefix", owner_, {{"mailPrefix", "proj"}}).status, 200);
  // "proj" is stored as "PROJ". "TOOLONGXX", nine characters, is refused.
  EXPECT_EQ(get("/api/organisation/" + org_ + "/settings", owner_).body.at("organisationMailPrefix"), "PROJ");
  EXPECT_EQ(put("/api/organisations/" + org_ + "/mail-prefix", owner_, {{"mailPrefix", "TOOLONGXX"}}).status, 400);
  // A null prefix clears the stored one instead of being refused.
  ASSERT_EQ(put("/api/organisations/" + org_ + "/mail-prefix", owner_, {{"mailPrefix", nullptr}}).status, 200);
  EXPECT_TRUE(get("/api/organisation/" + org_ + "/settings", owner_).body.at("organisationMailPrefix").is_null());
}

// With no register configured, a valid number is saved with its spaces removed. Verification
// reports unavailable, with no name or time.
TEST_P(Settings, WithoutARegisterABusinessNumberIsCheckedButNeverCalledVerified) {
  auto r = post("/api/organisations/" + org_ + "/settings/info", owner_, {{"name", "Harbour Builders"}, {"businessNumber", "51 824 753 556"}});
  ASSERT_EQ(r.status, 200) << r.raw;
  auto page = get("/api/organisation/" + org_ + "/settings", owner_).body;
  EXPECT_EQ(page.at("infoFormDefaults").at("businessNumber"), "51824753556");
  const auto& verification = page.at("businessVerification");
  EXPECT_FALSE(verification.at("available").as_bool());
  EXPECT_TRUE(verification.at("verifiedEntityName").is_null());
  EXPECT_TRUE(verification.at("verifiedAt").is_null());
}

TEST_P(Settings, AConfiguredRegisterVerifiesTheNumberItKnowsWithItsKey) {
  // A register (a stand-in service on loopback) that knows one number and wants its key.
  std::string authorisation;
  // The handler records the Authorization header it received. It answers 200 only for one
  // identifier with the right key, and 404 otherwise.
  TestService registry({.routes = [&authorisation](App& app) {
    app.router.get("/register", [&authorisation](http::Request& req) {
      authorisation = std::string(req.header("Authorization"));
      if (req.query("identifier") != "51824753556" || authorisation != "Bearer reg-key-1")
        return http::Response::json(404, json::object{});
      return http::Response::json(200, json::object{{"entityName", "HARBOUR BUILDERS PTY LTD"}});
    });
  }});
  // The app is rebuilt with the register's URL and key. The fixture's users and organisation are
  // still found afterwards, so they survive the rebuild.
  app_.reset();
  app_ = make_app(settings({"--business-register-url", registry.origin() + "/register", "--business-register-key", "reg-key-1"}));
  const auto info = "/api/organisations/" + org_ + "/settings/info";
  const auto page = "/api/organisation/" + org_ + "/settings";

  ASSERT_EQ(post(info, owner_, {{"name", "Harbour Builders"}, {"businessNumber", "51 824 753 556"}}).status, 200);
  // The save itself called the register with the key as a Bearer token. Since the answer was 200,
  // the identifier went without its spaces.
  EXPECT_EQ(authorisation, "Bearer reg-key-1");
  auto verification = get(page, owner_).body.at("businessVerification");
  EXPECT_TRUE(verification.at("available").as_bool());
  EXPECT_EQ(verification.at("verifiedEntityName"), "HARBOUR BUILDERS PTY LTD");
  // verifiedSource "AU" comes from the service, since the register's answer holds only entityName.
  EXPECT_EQ(verification.at("verifiedSource"), "AU");
  EXPECT_TRUE(verification.at("verifiedAt").is_string());

  // Saving other fields keeps the verification of the same number; another number loses it.
  ASSERT_EQ(post(info, owner_, {{"name", "Harbour Builders Group"}, {"businessNumber", "51824753556"}}).status, 200);
  // Re-saving the same number, with or without spaces, keeps the stored verification.
  EXPECT_EQ(get(page, owner_).body.at("businessVerification").at("verifiedEntityName"), "HARBOUR BUILDERS PTY LTD");
  // The register answers 404 for this other number. The save still succeeds and the old
  // verification is cleared.
  ASSERT_EQ(post(info, owner_, {{"name", "Harbour Builders Group"}, {"businessNumber", "53 004 085 616"}}).status, 200);
  verification = get(page, owner_).body.at("businessVerification");
  EXPECT_TRUE(verification.at("verifiedEntityName").is_null());
  EXPECT_TRUE(verification.at("verifiedAt").is_null());
}

// Two users apply to join. The owner answers each once, and a second answer of either kind is a
// 409.
TEST_P(Settings, AnApplicationIsAnsweredOnceByTheAdministrators) {
  auto applicant = user("applicant@example.com");
  auto second = user("second@example.com");
  for (const auto& cookie : {applicant, second})
    ASSERT_EQ(post("/api/organisations/" + org_ + "/join", cookie, {}).status, 200);
  // The approval below names this organisation permission template, and the page must list it.
  auto tmpl = post("/api/permissions/template/organisation", owner_, {{"organisationId", org_}, {"name", "Site crew"}});
  ASSERT_EQ(tmpl.status, 200) << tmpl.raw;
  auto template_id = std::string(tmpl.body.at("templateId").as_string());

  const auto page_address = "/api/organisation/" + org_ + "/user-applications";
  EXPECT_EQ(get(page_address, member_).status, 403);
  auto page = get(page_address, owner_);
  ASSERT_EQ(page.status, 200) << page.raw;
  auto applications = page.body.at("applications").as_array();
  ASSERT_EQ(applications.size(), 2u);
  bool listed_template = false;
  for (const auto& t : page.body.at("permissionTemplates").as_array()) listed_template |= t.at("id") == template_id.c_str();
  EXPECT_TRUE(listed_template);
  std::string first_id, second_id;
  for (const auto& a : applications) {
    EXPECT_EQ(a.at("status"), "pending");
    (a.at("userEmail") == "applicant@example.com" ? first_id : second_id) = std::string(a.at("id").as_string());
  }

  const auto approve = "/api/organisations/" + org_ + "/user-applications/approve";
  const auto reject = "/api/organisations/" + org_ + "/user-applications/reject";
  EXPECT_EQ(post(approve, member_, {{"applicationId", first_id}}).status, 403);
  // Before approval the applicant cannot see the organisation layout (404); after approval they
  // can.
  EXPECT_EQ(get("/api/organisation/" + org_ + "/layout", applicant).status, 404);
  auto approved = post(approve, owner_, {{"applicationId", first_id}, {"permissionTemplateId", template_id}, {"adminResponse", "Welcome aboard"}});
  ASSERT_EQ(approved.status, 200) << approved.raw;
  EXPECT_EQ(approved.body.at("message"), "Application approved successfully");
  EXPECT_EQ(get("/api/organisation/" + org_ + "/layout", applicant).status, 200);
  // An approved application cannot then be rejected.
  EXPECT_EQ(post(reject, owner_, {{"applicationId", first_id}}).status, 409);

  auto rejected = post(reject, owner_, {{"applicationId", second_id}, {"adminResponse", "Not hiring"}});
  ASSERT_EQ(rejected.status, 200) << rejected.raw;
  EXPECT_EQ(post(approve, owner_, {{"applicationId", second_id}}).status, 409);
  EXPECT_EQ(get("/api/organisation/" + org_ + "/layout", second).status, 404);

  auto answered = get(page_address, owner_);
  for (const auto& a : answered.body.at("applications").as_array()) {
    EXPECT_TRUE(a.at("reviewedAt").is_string());
    EXPECT_EQ(a.at("status"), a.at("id") == first_id.c_str() ? "approved" : "rejected");
  }
  // Ordering by address puts "applicant@" before "second@". So mails[0] is the approval and
  // mails[1] carries the rejection's adminResponse.
  auto mails = app_->db->query("SELECT to_address, text_body FROM outbox WHERE to_address IN ($1, $2) ORDER BY to_address",
                               {std::string("applicant@example.com"), std::string("second@example.com")});
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_NE(mails[0].text("text_body").find("approved"), std::string::npos);
  EXPECT_NE(mails[1].text("text_body").find("Not hiring"), std::string::npos);
}

// One meeting at 09:30 on 16 July 2026 is rendered under each listed zone. Each zone must appear
// as its own VTIMEZONE, with the local start time unchanged.
TEST_P(Settings, EveryTimeZoneAProjectMaySetReachesItsMeetingsCalendarFiles) {
  auto type = post("/api/organisation/" + org_ + "/tools/meetings/meeting-types", owner_, {{"name", "Site"}, {"prefix", "ST"}});
  ASSERT_EQ(type.status, 200) << type.raw;
  auto base = "/api/meetings/" + org_ + "/" + project_;
  auto meeting = post(base, owner_, {{"meetingTypeId", type.body.at("data").at("id")}, {"title", "Pour"},
                                     {"meetingDate", "2026-07-16"}, {"startTime", "09:30"}, {"endTime", "10:30"}});
  ASSERT_EQ(meeting.status, 200) << meeting.raw;
  auto ics = base + "/" + std::string(meeting.body.at("data").at("id").as_string()) + "/ics";
  for (const char* zone : {"Pacific/Honolulu", "America/Anchorage", "America/Los_Angeles", "America/Vancouver", "America/Denver",
                           "America/Chicago", "America/Mexico_City", "America/New_York", "America/Toronto", "America/Sao_Paulo",
                           "America/Argentina/Buenos_Aires", "UTC", "Europe/London", "Europe/Paris", "Europe/Berlin",
                           "Europe/Rome", "Europe/Madrid", "Europe/Amsterdam", "Europe/Vienna", "Europe/Stockholm",
                           "Africa/Lagos", "Europe/Helsinki", "Europe/Athens", "Africa/Cairo", "Africa/Johannesburg",
                           "Europe/Moscow", "Africa/Nairobi", "Asia/Dubai", "Asia/Karachi", "Asia/Kolkata", "Asia/Dhaka",
                           "Asia/Bangkok", "Asia/Singapore", "Asia/Hong_Kong", "Asia/Shanghai", "Australia/Perth",
                           "Asia/Tokyo", "Asia/Seoul", "Australia/Adelaide", "Australia/Darwin", "Australia/Sydney",
                           "Australia/Melbourne", "Australia/Brisbane", "Pacific/Auckland", "Pacific/Fiji"}) {
    // Each zone replaces the one before, and the same meeting's calendar file is fetched again
    // after each change.
    auto set = post("/api/projects/" + project_ + "/settings/address", owner_, {{"projectTimeZone", zone}});
    ASSERT_EQ(set.status, 200) << zone << ": " << set.raw;
    auto text = get(ics, owner_).raw;
    // Lines end in CRLF as iCalendar requires, and the TZID must match the zone name exactly.
    EXPECT_NE(text.find(std::string("BEGIN:VTIMEZONE\r\nTZID:") + zone + "\r\n"), std::string::npos) << zone << "\n" << text;
    // The start stays 20260716T093000 in every zone, so the file gives the local wall-clock time
    // tied to the zone rather than a converted instant.
    EXPECT_NE(text.find(std::string("DTSTART;TZID=") + zone + ":20260716T093000\r\n"), std::string::npos) << zone << "\n" << text;
    // TZOFFSETTO shows that the VTIMEZONE carries at least one offset rule, not just a name.
    EXPECT_NE(text.find("TZOFFSETTO:"), std::string::npos) << zone;
  }
}

}  // namespace
}  // namespace vanoku::testing
