// The account settings through the real router on SQLite and PostgreSQL: the profile form's
// rules, changing the sign-in address through the mailed link, leaving an organisation, closing
// an account (refused for an organisation's only administrator; what the person made keeps their
// name) and the applicant's side of applications to join.
#include "tests/support.hpp"

#include "context/routes.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <latch>
#include <thread>

namespace json = boost::json;
using namespace vanoku;

namespace {

class Account : public vanoku::testing::RouterTest {
 protected:
  const std::string profile_ = "/api/settings/account/profile";
  const std::string delete_ = "/api/settings/account/delete";
  const std::string leave_ = "/api/settings/profile/organisation/leave";

  std::string error(const Reply& r) { return r.body.contains("error") ? std::string(r.body.at("error").as_string()) : r.raw; }
  void make_admin(const std::string& user_id, const std::string& organisation_id) {
    app_->db->exec("UPDATE organisation_members SET role = 'admin' WHERE user_id = $1 AND organisation_id = $2",
                   {user_id, organisation_id});
  }
  // The link of the last mail to `to`.
  std::string mailed_token(const std::string& to) {
    auto rows = app_->db->query("SELECT text_body FROM outbox WHERE to_address = $1", {to});
    if (rows.empty()) return "";
    auto text = rows.back().text("text_body");
    auto at = text.find("?token=");
    if (at == std::string::npos) return "";
    auto end = text.find_first_of(" \n", at);
    return text.substr(at + 7, end - at - 7);
  }
};

INSTANTIATE_TEST_SUITE_P(Databases, Account, ::testing::Values(false, true), vanoku::testing::database_name);

TEST_P(Account, TheProfileFormKeepsItsRules) {
  auto me = user("me@example.com");
  struct Case {
    json::object body;
    const char* field;  // the refused field, or nullptr when accepted
    const char* message;
  };
  const Case cases[] = {
      {{{"firstName", "A"}}, "firstName", "First name must be at least 2 characters."},
      {{{"lastName", std::string(31, 'x')}}, "lastName", "Last name must not be longer than 30 characters"},
      {{{"jobTitle", std::string(101, 'x')}}, "jobTitle", "Job title must not be longer than 100 characters"},
      {{{"phoneNumber", "0412 345 678"}}, "phoneNumber", "Please enter a valid phone number."},
      {{{"dateOfBirth", "1990-02-30"}}, "dateOfBirth", "Please select a valid date."},
      {{{"firstName", ""}, {"lastName", "  "}}, nullptr, nullptr},
      {{{"firstName", "Åsa"}, {"lastName", std::string(30, 'y')}, {"jobTitle", "Site manager"},
        {"phoneNumber", "+61412345678"}, {"dateOfBirth", "1990-02-28"}},
       nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::serialize(c.body));
    auto r = post("/api/settings/profile", me, c.body);
    if (!c.field) {
      EXPECT_EQ(r.status, 200) << r.raw;
      continue;
    }
    ASSERT_EQ(r.status, 400) << r.raw;
    const auto& messages = r.body.at("form").at("errors").at(c.field).as_array();
    EXPECT_EQ(messages.at(0), c.message);
  }
  // The last accepted form is what the page reads back, names with letters beyond ASCII counted as characters.
  auto page = get(profile_, me);
  ASSERT_EQ(page.status, 200) << page.raw;
  const auto& form = page.body.at("form").as_object();
  EXPECT_EQ(form.at("firstName"), "Åsa");
  EXPECT_EQ(form.at("jobTitle"), "Site manager");
  EXPECT_EQ(form.at("phoneNumber"), "+61412345678");
  EXPECT_EQ(form.at("dateOfBirth"), "1990-02-28");
  // An empty text is stored as nothing.
  ASSERT_EQ(post("/api/settings/profile", me, {{"firstName", "Åsa"}, {"jobTitle", ""}}).status, 200);
  EXPECT_TRUE(get(profile_, me).body.at("form").at("jobTitle").is_null());
}

TEST_P(Account, TheSignInAddressChangesOnlyThroughTheMailedLinkOnce) {
  std::string my_id;
  auto me = user("old@example.com", &my_id);
  user("taken@example.com");
  EXPECT_EQ(post("/api/auth/change-email", me, {{"email", "not an address"}}).status, 400);
  EXPECT_EQ(post("/api/auth/change-email", me, {{"email", "Taken@Example.com"}}).status, 400);
  EXPECT_EQ(mailed_token("taken@example.com"), "");

  auto asked = post("/api/auth/change-email", me, {{"email", "New@Example.com"}});
  ASSERT_EQ(asked.status, 200) << asked.raw;
  // Nothing changes until the link is opened.
  EXPECT_EQ(get(profile_, me).body.at("user").at("email"), "old@example.com");
  auto token = mailed_token("new@example.com");
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(post("/api/auth/change-email/verify", "", {{"token", token + "x"}}).status, 400);

  auto opened = post("/api/auth/change-email/verify", "", {{"token", token}});
  ASSERT_EQ(opened.status, 200) << opened.raw;
  EXPECT_EQ(get(profile_, me).body.at("user").at("email"), "new@example.com");
  auto again = post("/api/auth/change-email/verify", "", {{"token", token}});
  EXPECT_EQ(again.status, 400) << again.raw;

  // A link whose address was taken meanwhile changes nothing; an expired one neither.
  ASSERT_EQ(post("/api/auth/change-email", me, {{"email", "later@example.com"}}).status, 200);
  auto late = mailed_token("later@example.com");
  user("later@example.com");
  EXPECT_EQ(post("/api/auth/change-email/verify", "", {{"token", late}}).status, 409);
  ASSERT_EQ(post("/api/auth/change-email", me, {{"email", "slow@example.com"}}).status, 200);
  app_->db->exec("UPDATE email_changes SET expires_at = '2000-01-01T00:00:00Z'");
  EXPECT_EQ(post("/api/auth/change-email/verify", "", {{"token", mailed_token("slow@example.com")}}).status, 410);
  EXPECT_EQ(get(profile_, me).body.at("user").at("email"), "new@example.com");

  // An address that belongs to a sign-in provider cannot be changed here.
  app_->db->exec("UPDATE users SET google_id = 'g-1' WHERE id = $1", {my_id});
  auto refused = post("/api/auth/change-email", me, {{"email", "other@example.com"}});
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(error(refused), "You cannot change your email because you are using Google to sign in.");
}

TEST_P(Account, LeavingRefusesTheActiveOrganisationAndTheOnlyAdministrator) {
  std::string owner_id, my_id;
  auto owner = user("owner@example.com", &owner_id);
  auto theirs = organisation(owner, "Theirs Pty");
  auto site = project(owner, theirs, "Depot");
  auto me = project_person("me@example.com", theirs, site, &my_id);
  auto mine = organisation(me, "Mine Pty");  // my active organisation, which I alone administer
  auto own_other = organisation(me, "Second Pty");
  ASSERT_EQ(post("/api/settings/profile/organisation/set-active", me, {{"organisationId", mine}}).status, 200);

  struct Case {
    std::string organisation;
    int status;
    std::string message;
  };
  const Case cases[] = {
      {mine, 400, "You cannot leave your primary organisation. Please change your primary organisation first."},
      {own_other, 409, "You are the only administrator of Second Pty. Make another member an administrator before leaving it."},
      {"no-such-organisation", 404, "Organisation not found"},
  };
  for (const auto& c : cases) {
    auto r = post(leave_, me, {{"organisationId", c.organisation}});
    EXPECT_EQ(r.status, c.status) << r.raw;
    EXPECT_EQ(error(r), c.message);
  }
  EXPECT_EQ(get(profile_, me).body.at("userOrganisations").as_array().size(), 3u);

  // A plain member leaves, and loses the organisation's project at once.
  ASSERT_EQ(get("/api/project/" + theirs + "/" + site + "/layout", me).status, 200);
  auto left = post(leave_, me, {{"organisationId", theirs}});
  ASSERT_EQ(left.status, 200) << left.raw;
  EXPECT_EQ(get(profile_, me).body.at("userOrganisations").as_array().size(), 2u);
  EXPECT_NE(get("/api/project/" + theirs + "/" + site + "/layout", me).status, 200);
}

TEST_P(Account, DeletingRefusesTheOnlyAdministratorAndKeepsWhatThePersonMade) {
  std::string owner_id, colleague_id;
  auto owner = user("owner@example.com", &owner_id);
  ASSERT_EQ(post("/api/settings/profile", owner, {{"firstName", "Olive"}, {"lastName", "Owner"}}).status, 200);
  auto org = organisation(owner, "Harbour Builders");
  auto site = project(owner, org, "Wharf");
  auto type = post("/api/organisation/" + org + "/tools/meetings/meeting-types", owner, {{"name", "Site"}, {"prefix", "SM"}});
  ASSERT_EQ(type.status, 200) << type.raw;
  auto meeting = post("/api/meetings/" + org + "/" + site, owner,
                      {{"meetingTypeId", type.body.at("data").at("id")}, {"title", "Pour"}, {"meetingDate", "2026-03-16"}});
  ASSERT_EQ(meeting.status, 200) << meeting.raw;
  const std::string meeting_id(meeting.body.at("data").at("id").as_string());

  auto refused = del(delete_, owner);
  EXPECT_EQ(refused.status, 409) << refused.raw;
  EXPECT_EQ(error(refused), "You are the only administrator of Harbour Builders. Make another member an administrator "
                            "before deleting your account.");
  EXPECT_EQ(get(profile_, owner).status, 200);

  auto colleague = project_person("colleague@example.com", org, site, &colleague_id);
  make_admin(colleague_id, org);
  auto deleted = del(delete_, owner);
  ASSERT_EQ(deleted.status, 200) << deleted.raw;
  // The session ended, the address is free and no one can sign in with it.
  EXPECT_EQ(get(profile_, owner).status, 401);
  EXPECT_FALSE(app_->db->query_one("SELECT id FROM users WHERE email = 'owner@example.com'"));
  auto login = post("/api/auth/login", "", {{"email", "owner@example.com"}, {"password", "anything-at-all-1"}});
  EXPECT_NE(login.status, 200) << login.raw;
  // The meeting stays, with its author's name, and the person's name stays on their record.
  auto page = get("/api/meetings/" + org + "/" + site + "/" + meeting_id + "/page-data", colleague);
  ASSERT_EQ(page.status, 200) << page.raw;
  EXPECT_EQ(page.body.at("meeting").at("authorName"), "Olive Owner");
  auto row = app_->db->query_one("SELECT first_name, last_name, deleted_at FROM users WHERE id = $1", {owner_id});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->text("first_name"), "Olive");
  EXPECT_FALSE(row->is_null("deleted_at"));
  // The colleague, now the only administrator, is refused in turn.
  EXPECT_EQ(del(delete_, colleague).status, 409);
  // A plain member without a name keeps the name records showed for them (their address's local part).
  std::string plain_id;
  auto plain = project_person("pat.plain@example.com", org, site, &plain_id);
  ASSERT_EQ(del(delete_, plain).status, 200);
  auto kept = app_->db->query_one("SELECT first_name, email FROM users WHERE id = $1", {plain_id});
  EXPECT_EQ(kept->text("first_name"), "pat.plain");
  EXPECT_EQ(kept->text("email").find("pat.plain"), std::string::npos);
}

TEST_P(Account, AdministratorsLeavingAtOnceNeverLeaveAnOrganisationWithoutOne) {
  // Each round: the organisation's two administrators close their accounts at the same moment, or
  // one closes the account while the other leaves. Exactly one of the two may go.
  for (int round = 0; round < 4; ++round) {
    const auto n = std::to_string(round);
    std::string first_id, second_id;
    auto first = user("first" + n + "@example.com", &first_id);
    auto org = organisation(first, "Round " + n + " Pty");
    // The second administrator belongs to no other organisation, so this one is not their active one.
    auto second = user("second" + n + "@example.com", &second_id);
    app_->db->transaction([&](db::Connection& tx) { context::add_organisation_member(tx, org, second_id, "admin", std::nullopt); });
    const bool second_leaves = round % 2 == 1;

    std::latch start(2);
    std::array<int, 2> status{};
    std::thread a([&] {
      start.arrive_and_wait();
      status[0] = del(delete_, first).status;
    });
    std::thread b([&] {
      start.arrive_and_wait();
      status[1] = second_leaves ? post(leave_, second, {{"organisationId", org}}).status : del(delete_, second).status;
    });
    a.join();
    b.join();
    std::sort(status.begin(), status.end());
    EXPECT_EQ(status, (std::array<int, 2>{200, 409})) << "round " << n;
    auto admins = app_->db->query_one(
        "SELECT COUNT(*) AS n FROM organisation_members WHERE organisation_id = $1 AND status = 'active' "
        "AND role IN ('owner', 'admin')",
        {org});
    EXPECT_EQ(admins->integer("n"), 1) << "round " << n;
  }
}

TEST_P(Account, AnApplicantAppliesSeesAndRevokesOnlyTheirOwn) {
  std::string owner_id;
  auto owner = user("owner@example.com", &owner_id);
  auto org = organisation(owner, "Harbour Builders");
  auto me = user("me@example.com");
  auto other = user("other@example.com");

  EXPECT_EQ(post("/api/organisations/join", me, {{"organisationId", "no-such"}}).status, 404);
  EXPECT_EQ(post("/api/organisations/join", owner, {{"organisationId", org}}).status, 409);  // already a member
  auto joined = post("/api/organisations/join", me, {{"organisationId", org}, {"message", "  Concreter, 10 years  "}});
  ASSERT_EQ(joined.status, 200) << joined.raw;
  EXPECT_EQ(post("/api/organisations/join", me, {{"organisationId", org}}).status, 409);  // one pending at a time
  ASSERT_EQ(post("/api/organisations/join", other, {{"organisationId", org}, {"message", "   "}}).status, 200);

  auto mine = get("/api/user/applications", me).body.at("applications").as_array();
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0].at("organisationName"), "Harbour Builders");
  EXPECT_EQ(mine[0].at("status"), "pending");
  EXPECT_EQ(mine[0].at("message"), "Concreter, 10 years");
  auto theirs = get("/api/user/applications", other).body.at("applications").as_array();
  ASSERT_EQ(theirs.size(), 1u);
  EXPECT_TRUE(theirs[0].at("message").is_null());

  const auto my_application = mine[0].at("id");
  EXPECT_EQ(post("/api/user/applications/revoke", other, {{"applicationId", my_application}}).status, 404);
  auto revoked = post("/api/user/applications/revoke", me, {{"applicationId", my_application}});
  ASSERT_EQ(revoked.status, 200) << revoked.raw;
  EXPECT_EQ(post("/api/user/applications/revoke", me, {{"applicationId", my_application}}).status, 409);
  auto after = get("/api/user/applications", me).body.at("applications").as_array();
  EXPECT_EQ(after[0].at("status"), "revoked");
  EXPECT_FALSE(after[0].at("dateReviewed").is_null());
  // A revoked application does not stand in the way of a new one.
  EXPECT_EQ(post("/api/organisations/join", me, {{"organisationId", org}}).status, 200);
}

}  // namespace
