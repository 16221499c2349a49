// The directory's people through the real router on SQLite and PostgreSQL: adding existing users,
// new accounts with their mailed one-time invitation, a new subcontractor organisation with its
// administrator, removals that take effect on the removed person's very next request, and the
// refusals of everyone without the rights.
#include "app.hpp"
#include "core/clock.hpp"
#include "core/random.hpp"
#include "tests/support.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace json = boost::json;
using namespace vanoku;

namespace {

class DirectoryPeople : public vanoku::testing::RouterTest {
 protected:
  void SetUp() override {
    RouterTest::SetUp();
    // RouterTest::SetUp may skip the case; returning then keeps the helpers below from running
    // without a database.
    if (IsSkipped()) return;
    owner_ = user("owner@example.com", &owner_id_);
    org_ = organisation(owner_, "Builder");
    project_ = project(owner_, org_, "Tower");
    // The template grants only p_can_view_directory, so people given it can read the directory
    // but, as PeopleWithoutTheRightsAreRefusedAndNothingChanges checks, not change it.
    viewer_template_ = template_with({"p_can_view_directory"}, "Site crew");
  }

  std::string template_with(std::vector<std::string> codes, const std::string& name) {
    json::array permissions;
    // Each permission is sent as an id with value true; codes not listed are simply not sent.
    for (const auto& c : codes) permissions.push_back(json::object{{"id", c}, {"value", true}});
    auto r = post("/api/permissions/template/project", owner_,
                  {{"organisationId", org_}, {"projectId", project_}, {"name", name}, {"permissions", permissions}});
    EXPECT_EQ(r.status, 200) << r.raw;
    // On failure the check above records the error and an empty id is returned, so later steps
    // fail with a clear message instead of throwing here.
    return r.status == 200 ? std::string(r.body.at("templateId").as_string()) : "";
  }

  std::string people_path() const { return "/api/project/" + org_ + "/" + project_ + "/directory/people"; }
  std::string users_path() const { return "/api/directory/" + project_ + "/users"; }

  // The last mail to the address and the invitation token its link carries.
  std::string invitation_token(const std::string& to) {
    // created_at DESC takes the newest mail and id breaks ties between mails written with the same
    // time; no mail gives an empty token.
    auto mail = app_->db->query_one("SELECT text_body FROM outbox WHERE to_address = $1 ORDER BY created_at DESC, id LIMIT 1", {to});
    if (!mail) return "";
    std::smatch m;
    std::string text = mail->text("text_body");
    // The token is taken from the invitation link and ends at the first character outside letters,
    // digits, underscore and hyphen; a mail without the link also gives an empty token.
    if (!std::regex_search(text, m, std::regex("/auth/invitation\\?token=([A-Za-z0-9_-]+)"))) return "";
    return m[1];
  }

  json::object person_in(const Reply& people, const std::string& email) {
    // The email must match exactly; callers pass the lower-case form the service stores.
    for (const auto& p : people.body.at("directory").at("people").as_array())
      if (p.at("email") == email.c_str()) return p.as_object();
    // An empty object means not listed, which the tests check with empty() before reading fields.
    return {};
  }

  std::string owner_, owner_id_, org_, project_, viewer_template_;
};

// The bool parameter chooses the database for RouterTest, so every case runs on SQLite and on
// PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Databases, DirectoryPeople, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(DirectoryPeople, ANewAccountIsInvitedByALinkThatWorksOnce) {
  // The address has spaces around it and capitals; the message at 419 and the lookup at 423 show
  // it is stored trimmed and in lower case.
  auto created = post(users_path() + "/create-and-add", owner_,
                      {{"email", " New.Person@Example.com "}, {"firstName", "Nina"}, {"lastName", "Park"},
                       {"jobTitle", "Foreman"}, {"organisationId", org_}, {"projectPermissionTemplateId", viewer_template_}});
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body.at("success"), true);
  EXPECT_EQ(created.body.at("message"), "Account created and invitation sent to new.person@example.com");

  auto people = get(people_path(), owner_);
  ASSERT_EQ(people.status, 200) << people.raw;
  auto nina = person_in(people, "new.person@example.com");
  ASSERT_FALSE(nina.empty()) << people.raw;
  EXPECT_EQ(nina.at("permissionTemplateName"), "Site crew");
  EXPECT_EQ(nina.at("invitationPending"), true);
  EXPECT_EQ(nina.at("organisation").at("name"), "Builder");

  // Only the hash of the mailed token is stored.
  auto token = invitation_token("new.person@example.com");
  ASSERT_FALSE(token.empty());
  // Looking the raw token up as a hash must find nothing, while its SHA-256 hex must find the
  // invitation row.
  EXPECT_FALSE(app_->db->query_one("SELECT token_hash FROM directory_invitations WHERE token_hash = $1", {token}));
  ASSERT_TRUE(app_->db->query_one("SELECT token_hash FROM directory_invitations WHERE token_hash = $1", {core::sha256_hex(token)}));

  // check and accept are called with an empty session, since the person invited has no account to
  // sign in with yet.
  auto check = post("/api/directory/invitations/check", "", {{"token", token}});
  ASSERT_EQ(check.status, 200) << check.raw;
  EXPECT_EQ(check.body.at("email"), "new.person@example.com");
  EXPECT_EQ(check.body.at("projectName"), "Tower");

  // A weak password is refused and leaves the link usable.
  EXPECT_EQ(post("/api/directory/invitations/accept", "", {{"token", token}, {"password", "short"}, {"confirmPassword", "short"}}).status, 400);
  auto accepted = post("/api/directory/invitations/accept", "",
                       {{"token", token}, {"password", "Harbour2026"}, {"confirmPassword", "Harbour2026"}});
  ASSERT_EQ(accepted.status, 200) << accepted.raw;
  EXPECT_EQ(accepted.body.at("redirectTo"), ("/" + org_ + "/" + project_ + "/dashboard").c_str());
  auto nina_id = app_->db->query_one("SELECT id FROM users WHERE email = $1", {"new.person@example.com"})->text("id");
  // A session row for the new user shows that accepting signs them in as well as setting the
  // password.
  EXPECT_TRUE(app_->db->query_one("SELECT user_id FROM sessions WHERE user_id = $1", {nina_id}));

  // The link works once.
  auto again = post("/api/directory/invitations/accept", "",
                    {{"token", token}, {"password", "Another2026"}, {"confirmPassword", "Another2026"}});
  // The second accept and a later check both give 400 once the link is used, and the directory no
  // longer shows the invitation as pending.
  EXPECT_EQ(again.status, 400) << again.raw;
  EXPECT_EQ(post("/api/directory/invitations/check", "", {{"token", token}}).status, 400);
  EXPECT_EQ(person_in(get(people_path(), owner_), "new.person@example.com").at("invitationPending"), false);

  // Adding the same address again is told, not repeated.
  auto twice = post(users_path() + "/create-and-add", owner_,
                    {{"email", "new.person@example.com"}, {"firstName", "Nina"}, {"organisationId", org_},
                     {"projectPermissionTemplateId", viewer_template_}});
  // Adding someone already in the project gives 200 with type info and creates nothing new.
  ASSERT_EQ(twice.status, 200) << twice.raw;
  EXPECT_EQ(twice.body.at("type"), "info");
  EXPECT_EQ(twice.body.at("message"), "User is already in this project");
}

TEST_P(DirectoryPeople, AnExpiredOrUnknownInvitationIsRefused) {
  ASSERT_EQ(post(users_path() + "/create-and-add", owner_,
                 {{"email", "late@example.com"}, {"firstName", "Lee"}, {"organisationId", org_},
                  {"projectPermissionTemplateId", viewer_template_}}).status, 200);
  auto token = invitation_token("late@example.com");
  ASSERT_FALSE(token.empty());
  // The invitation, found by its hash, is made to expire 60 seconds ago so it is past its time but
  // still on record.
  app_->db->exec("UPDATE directory_invitations SET expires_at = $1 WHERE token_hash = $2",
                 {core::text_after_seconds(-60), core::sha256_hex(token)});
  struct Case {
    std::string token;
    int status;
  };
  // An expired link gives 410, while an altered or empty token gives 400; check and accept must
  // agree on each.
  for (const auto& c : {Case{token, 410}, Case{token + "x", 400}, Case{"", 400}}) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(post("/api/directory/invitations/check", "", {{"token", c.token}}).status, c.status);
    EXPECT_EQ(post("/api/directory/invitations/accept", "",
                   {{"token", c.token}, {"password", "Harbour2026"}, {"confirmPassword", "Harbour2026"}}).status, c.status);
  }
  // The account still has no password, so none of the refused accepts went through.
  EXPECT_TRUE(app_->db->query_one("SELECT id FROM users WHERE email = $1 AND password_hash IS NULL", {"late@example.com"}));
  // A new invitation voids the old link and works.
  app_->db->exec("DELETE FROM project_members WHERE user_id = (SELECT id FROM users WHERE email = $1)", {"late@example.com"});
  ASSERT_EQ(post(users_path() + "/create-and-add", owner_,
                 {{"email", "late@example.com"}, {"firstName", "Lee"}, {"organisationId", org_},
                  {"projectPermissionTemplateId", viewer_template_}}).status, 200);
  auto fresh = invitation_token("late@example.com");
  ASSERT_NE(fresh, token);
  // The old link now gives 400 rather than 410: it is treated as unknown, not as expired, once a
  // new invitation has replaced it.
  EXPECT_EQ(post("/api/directory/invitations/check", "", {{"token", token}}).status, 400);
  EXPECT_EQ(post("/api/directory/invitations/accept", "",
                 {{"token", fresh}, {"password", "Harbour2026"}, {"confirmPassword", "Harbour2026"}}).status, 200);
}

TEST_P(DirectoryPeople, ExistingPeopleAreAddedWithATemplateAndFoundByLookup) {
  std::string office_id;
  auto office = user("office@example.com", &office_id);
  std::string membership;
  // The office user joins the organisation by a direct insert, with no project membership, so
  // lookup and the candidate list are the only ways they appear.
  app_->db->transaction([&](db::Connection& tx) {
    membership = core::new_id();
    tx.exec("INSERT INTO organisation_members (id, organisation_id, user_id, role, status, created_at) "
            "VALUES ($1, $2, $3, 'member', 'active', $4)", {membership, org_, office_id, core::now_text()});
  });
  // %40 is the URL-encoded @ of the address being looked up.
  auto lookup = "/api/directory/lookup-user?email=office%40example.com&organisationId=" + org_ + "&projectId=" + project_;
  auto before = get(lookup, owner_);
  ASSERT_EQ(before.status, 200) << before.raw;
  EXPECT_EQ(before.body.at("exists"), true);
  EXPECT_EQ(before.body.at("alreadyInProject"), false);
  EXPECT_EQ(before.body.at("organisationMemberships").as_array()[0].at("organisationId"), org_.c_str());

  auto candidates = get(people_path() + "/add", owner_);
  ASSERT_EQ(candidates.status, 200) << candidates.raw;
  bool offered = false;
  for (const auto& c : candidates.body.at("users").as_array())
    if (c.at("organisationUserId") == membership.c_str()) offered = c.at("inProject") == false;
  EXPECT_TRUE(offered) << candidates.raw;

  // Without a template the add is refused with the form's error for that field.
  EXPECT_EQ(post(users_path() + "/add", owner_, {{"userOrgUserIds", json::array{membership}}})
                .body.at("form").at("errors").at("projectPermissionTemplateId").as_array()[0], "Permission template is required");
  auto added = post(users_path() + "/add", owner_,
                    {{"userOrgUserIds", json::array{membership}}, {"projectPermissionTemplateId", viewer_template_}});
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body.at("type"), "success");
  EXPECT_EQ(added.body.at("message"), "User added to project successfully");
  EXPECT_EQ(get(lookup, owner_).body.at("alreadyInProject"), true);
  // Adding the same membership again gives type info instead of a second membership.
  EXPECT_EQ(post(users_path() + "/add", owner_,
                 {{"userOrgUserIds", json::array{membership}}, {"projectPermissionTemplateId", viewer_template_}})
                .body.at("type"), "info");
  // The template's right now works for them; no mail goes to someone who already has an account.
  EXPECT_EQ(get(people_path(), office).status, 200);
  EXPECT_FALSE(app_->db->query_one("SELECT id FROM outbox WHERE to_address = $1", {"office@example.com"}));
  // A membership of an organisation outside the project cannot be added.
  auto elsewhere = user("elsewhere@example.com");
  auto other_org = organisation(elsewhere, "Other");
  auto foreign = app_->db->query_one("SELECT id FROM organisation_members WHERE organisation_id = $1", {other_org})->text("id");
  // A membership of an organisation outside the project gives 404 for add and 400 for
  // create-and-add, so nobody joins through it.
  EXPECT_EQ(post(users_path() + "/add", owner_,
                 {{"userOrgUserIds", json::array{foreign}}, {"projectPermissionTemplateId", viewer_template_}}).status, 404);
  EXPECT_EQ(post(users_path() + "/create-and-add", owner_,
                 {{"email", "x@example.com"}, {"firstName", "X"}, {"organisationId", other_org},
                  {"projectPermissionTemplateId", viewer_template_}}).status, 400);
}

TEST_P(DirectoryPeople, ANewSubcontractorComesWithItsAdministratorAndFurtherAccounts) {
  json::object flow{{"organisationName", "Sparks Electrical"}, {"organisationDescription", "Wiring"},
                    {"businessNumber", "51 824.753-556"}, {"discipline", "Electrical"},
                    {"directorEmail", "dana@sparks.example"}, {"directorFirstName", "Dana"}, {"directorLastName", "Volt"},
                    {"projectId", project_}, {"projectPermissionTemplateId", viewer_template_}};
  auto created = post("/api/directory/organisations/create-with-director", owner_, flow);
  ASSERT_EQ(created.status, 200) << created.raw;
  EXPECT_EQ(created.body.at("message"), "Organisation \"Sparks Electrical\" created successfully");
  std::string sparks(created.body.at("organisationId").as_string());
  // The business number is stored with its spaces, dots and hyphens removed, "51 824.753-556"
  // becoming "51824753556".
  EXPECT_EQ(app_->db->query_one("SELECT business_number FROM organisations WHERE id = $1", {sparks})->text("business_number"),
            "51824753556");
  // The administrator leads the new organisation and is invited.
  EXPECT_EQ(app_->db->query_one("SELECT om.role FROM organisation_members om JOIN users u ON u.id = om.user_id "
                                "WHERE om.organisation_id = $1 AND u.email = $2", {sparks, "dana@sparks.example"})->text("role"), "owner");
  EXPECT_FALSE(invitation_token("dana@sparks.example").empty());

  // A further account joins under the new organisation.
  auto worker = post(users_path() + "/create-and-add", owner_,
                     {{"email", "wes@sparks.example"}, {"firstName", "Wes"}, {"organisationId", sparks},
                      {"projectPermissionTemplateId", viewer_template_}});
  ASSERT_EQ(worker.status, 200) << worker.raw;

  auto orgs = get("/api/project/" + org_ + "/" + project_ + "/directory/organisations", owner_);
  ASSERT_EQ(orgs.status, 200) << orgs.raw;
  std::map<std::string, std::int64_t> counts;
  for (const auto& o : orgs.body.at("organisations").as_array())
    counts[std::string(o.at("name").as_string())] = o.at("memberCount").as_int64();
  // Builder counts only the owner and Sparks Electrical counts Dana and Wes, so the administrator
  // and the further account both belong to the new organisation.
  EXPECT_EQ(counts, (std::map<std::string, std::int64_t>{{"Builder", 1}, {"Sparks Electrical", 2}}));

  // The same organisation twice is refused; faults use the form's words.
  EXPECT_EQ(post("/api/directory/organisations/create-with-director", owner_, flow).status, 409);
  auto faulty = post("/api/directory/organisations/create-with-director", owner_,
                     {{"projectId", project_}, {"organisationName", ""}, {"businessNumber", "12"}});
  ASSERT_EQ(faulty.status, 400) << faulty.raw;
  const auto& errors = faulty.body.at("form").at("errors");
  EXPECT_EQ(errors.at("organisationName").as_array()[0], "Organisation name is required");
  EXPECT_EQ(errors.at("businessNumber").as_array()[0], "Business number must be at least 3 characters");
  EXPECT_EQ(errors.at("directorEmail").as_array()[0], "Director email is required");
  EXPECT_EQ(errors.at("directorFirstName").as_array()[0], "Director first name is required");
  EXPECT_EQ(errors.at("projectPermissionTemplateId").as_array()[0], "Project permission template is required");
}

TEST_P(DirectoryPeople, ARemovedMemberLosesAccessWithTheirNextRequest) {
  std::string site_id, site_ou;
  // project_person makes a member of both the organisation and the project and returns the user id
  // and the organisation membership id; the membership id is what the removal paths take.
  auto site = project_person("site@example.com", org_, project_, &site_id, &site_ou);
  app_->db->exec("UPDATE project_members SET project_permission_template_id = $1 WHERE user_id = $2", {viewer_template_, site_id});
  ASSERT_EQ(get(people_path(), site).status, 200);
  auto removed = del(users_path() + "/" + site_ou, owner_);
  ASSERT_EQ(removed.status, 200) << removed.raw;
  // The same open session, the very next call.
  EXPECT_EQ(get(people_path(), site).status, 404);
  EXPECT_EQ(get("/api/project/" + org_ + "/" + project_ + "/layout", site).status, 404);
  EXPECT_EQ(del(users_path() + "/" + site_ou, owner_).status, 404);

  // Removed from the organisation: out of the organisation and of every project through it.
  std::string crew_id, crew_ou;
  auto crew = project_person("crew@example.com", org_, project_, &crew_id, &crew_ou);
  ASSERT_EQ(get("/api/organisation/" + org_ + "/layout", crew).status, 200);
  ASSERT_EQ(get("/api/project/" + org_ + "/" + project_ + "/layout", crew).status, 200);
  // Removal from the organisation also ends access to the project, which was reached through that
  // membership.
  auto left = del("/api/directory/organisations/" + org_ + "/users/" + crew_ou, owner_);
  ASSERT_EQ(left.status, 200) << left.raw;
  EXPECT_EQ(get("/api/organisation/" + org_ + "/layout", crew).status, 404);
  EXPECT_EQ(get("/api/project/" + org_ + "/" + project_ + "/layout", crew).status, 404);
  // The only administrator stays.
  auto owner_ou = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1", {owner_id_})->text("id");
  std::string admin_id;
  auto admin = user("admin@example.com", &admin_id);
  auto admin_ou = core::new_id();
  // The user named admin is inserted with role 'member', so removing the owner is refused for lack
  // of rights (403), while the owner removing their own membership gives 400.
  app_->db->exec("INSERT INTO organisation_members (id, organisation_id, user_id, role, status, created_at) "
                 "VALUES ($1, $2, $3, 'member', 'active', $4)", {admin_ou, org_, admin_id, core::now_text()});
  EXPECT_EQ(del("/api/directory/organisations/" + org_ + "/users/" + owner_ou, admin).status, 403);
  EXPECT_EQ(del("/api/directory/organisations/" + org_ + "/users/" + owner_ou, owner_).status, 400);
}

TEST_P(DirectoryPeople, PeopleWithoutTheRightsAreRefusedAndNothingChanges) {
  std::string viewer_id, viewer_ou;
  auto viewer = project_person("viewer@example.com", org_, project_, &viewer_id, &viewer_ou);
  app_->db->exec("UPDATE project_members SET project_permission_template_id = $1 WHERE user_id = $2", {viewer_template_, viewer_id});
  auto stranger = user("stranger@example.com");
  const std::string owner_ou =
      app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1", {owner_id_})->text("id");
  const json::object person{{"email", "p@example.com"}, {"firstName", "P"}, {"organisationId", org_},
                            {"projectPermissionTemplateId", viewer_template_}};
  struct Case {
    http::Method method;
    std::string target;
    json::object body;
  };
  const std::vector<Case> cases{
      {http::Method::get, people_path() + "/add", {}},
      {http::Method::get, "/api/directory/lookup-user?email=owner%40example.com&projectId=" + project_, {}},
      {http::Method::post, users_path() + "/add", {{"userOrgUserIds", json::array{owner_ou}}, {"projectPermissionTemplateId", viewer_template_}}},
      {http::Method::post, users_path() + "/create-and-add", person},
      {http::Method::del, users_path() + "/" + owner_ou, {}},
      {http::Method::post, "/api/directory/organisations/create-with-director",
       {{"projectId", project_}, {"organisationName", "Sneaky"}, {"directorEmail", "d@example.com"},
        {"directorFirstName", "D"}, {"projectPermissionTemplateId", viewer_template_}}},
      {http::Method::get, "/api/organisation/" + org_ + "/directory/add", {}},
      {http::Method::post, "/api/directory/organisations/" + org_ + "/users/add-or-create", {{"email", "p@example.com"}, {"firstName", "P"}}},
      {http::Method::del, "/api/directory/organisations/" + org_ + "/users/" + owner_ou, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // GET requests send no body; every other method sends the case's body.
    const json::object* body = c.method == http::Method::get ? nullptr : &c.body;
    auto as_viewer = call(c.method, c.target, viewer, body);
    // A project member without the right gets 403, while someone outside the project gets 404.
    EXPECT_EQ(as_viewer.status, 403) << as_viewer.raw;
    auto as_stranger = call(c.method, c.target, stranger, body);
    EXPECT_EQ(as_stranger.status, 404) << as_stranger.raw;
  }
  // The viewer reads the people; nothing was made or removed.
  auto people = get(people_path(), viewer);
  ASSERT_EQ(people.status, 200) << people.raw;
  // Two people: the owner and the viewer, since none of the refused calls added anyone.
  EXPECT_EQ(people.body.at("directory").at("people").as_array().size(), 2u);
  EXPECT_EQ(people.body.at("canAddPeople"), false);
  EXPECT_FALSE(app_->db->query_one("SELECT id FROM users WHERE email = $1", {"p@example.com"}));
  EXPECT_FALSE(app_->db->query_one("SELECT id FROM organisations WHERE name = $1", {"Sneaky"}));
  // An empty outbox shows no invitation was mailed by any refused call.
  EXPECT_EQ(app_->db->query_one("SELECT COUNT(*) AS n FROM outbox", {})->integer("n"), 0);
  // In an archived project even the owner adds nobody.
  app_->db->exec("UPDATE projects SET archived_at = $1 WHERE id = $2", {core::now_text(), project_});
  EXPECT_EQ(post(users_path() + "/create-and-add", owner_, person).status, 403);
  EXPECT_EQ(post("/api/directory/organisations/create-with-director", owner_,
                 {{"projectId", project_}, {"organisationName", "Late"}, {"directorEmail", "d@example.com"},
                  {"directorFirstName", "D"}, {"projectPermissionTemplateId", viewer_template_}}).status, 403);
}

TEST_P(DirectoryPeople, AnOrganisationAddsKnownPeopleAndCreatesAccounts) {
  std::string partner_id;
  auto partner = user("partner@example.com", &partner_id);
  auto partner_org = organisation(partner, "Partner Co");
  auto partner_ou = app_->db->query_one("SELECT id FROM organisation_members WHERE user_id = $1", {partner_id})->text("id");
  // The partner works on the builder's project, so the builder knows them.
  app_->db->transaction([&](db::Connection& tx) {
    tx.exec("INSERT INTO project_organisations (id, project_id, organisation_id, date_joined) VALUES ($1, $2, $3, $4)",
            {core::new_id(), project_, partner_org, core::now_text()});
    tx.exec("INSERT INTO project_members (id, project_id, user_id, organisation_user_id, role, created_at) "
            "VALUES ($1, $2, $3, $4, 'member', $5)", {core::new_id(), project_, partner_id, partner_ou, core::now_text()});
  });
  auto candidates = get("/api/organisation/" + org_ + "/directory/add", owner_);
  ASSERT_EQ(candidates.status, 200) << candidates.raw;
  // Exactly one candidate: the partner, listed with their own organisation's name.
  ASSERT_EQ(candidates.body.at("users").as_array().size(), 1u);
  EXPECT_EQ(candidates.body.at("users").as_array()[0].at("organisationMemberships").as_array()[0].at("organisationName"), "Partner Co");
  auto added = post("/api/directory/organisations/" + org_ + "/users/add", owner_, {{"userIds", json::array{partner_id}}});
  ASSERT_EQ(added.status, 200) << added.raw;
  EXPECT_EQ(added.body.at("message"), "User added to organisation successfully");
  // Someone the organisation does not know cannot be added by id.
  std::string unknown_id;
  user("unknown@example.com", &unknown_id);
  // A user who shares no project with the organisation is refused with 404.
  EXPECT_EQ(post("/api/directory/organisations/" + org_ + "/users/add", owner_, {{"userId", unknown_id}}).status, 404);

  // add-or-create with a new address makes an account and mails an invitation, as create-and-add
  // does for projects.
  auto made = post("/api/directory/organisations/" + org_ + "/users/add-or-create", owner_,
                   {{"email", "office.new@example.com"}, {"firstName", "Olive"}});
  ASSERT_EQ(made.status, 200) << made.raw;
  EXPECT_FALSE(invitation_token("office.new@example.com").empty());
  auto people = get("/api/organisation/" + org_ + "/directory", owner_);
  ASSERT_EQ(people.status, 200) << people.raw;
  std::set<std::string> emails;
  for (const auto& p : people.body.at("people").as_array()) emails.insert(std::string(p.at("email").as_string()));
  EXPECT_EQ(emails, (std::set<std::string>{"owner@example.com", "partner@example.com", "office.new@example.com"}));
  // An address without @ and an empty first name are both reported, each under its own field.
  auto bad = post("/api/directory/organisations/" + org_ + "/users/add-or-create", owner_, {{"email", "nope"}, {"firstName", ""}});
  ASSERT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body.at("form").at("errors").at("email").as_array()[0], "Please enter a valid email address");
  EXPECT_EQ(bad.body.at("form").at("errors").at("firstName").as_array()[0], "First name is required");
}

}  // namespace
